export const APP_NAME = 'Kavri Rozivorev Pro';

export function App() {
  return (
    <main className="app">
      <h1>{APP_NAME}</h1>
    </main>
  );
}
