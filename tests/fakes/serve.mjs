// What every fake service does once it is set up: listen on a free port of
// 127.0.0.1, print {"port":N}, and end when its standard input closes (so it
// never outlives the test that started it) or on SIGTERM and SIGINT.
export function serveUntilStdinEnds(server) {
  server.listen(0, '127.0.0.1', () => {
    process.stdout.write(`${JSON.stringify({ port: server.address().port })}\n`);
  });
  const end = () => process.exit(0);
  process.on('SIGTERM', end);
  process.on('SIGINT', end);
  process.stdin.on('end', end);
  process.stdin.on('error', end);
  process.stdin.resume();
}
