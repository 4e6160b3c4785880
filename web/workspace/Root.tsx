import { App } from './App';
import { ConfirmProvider } from './notifications/confirm';
import { ToastProvider } from './notifications/toast';

/** The page's tree: notifications outermost, the confirmation dialog inside, the application within. */
export function Root() {
  return (
    <ToastProvider>
      <ConfirmProvider>
        <App />
      </ConfirmProvider>
    </ToastProvider>
  );
}
