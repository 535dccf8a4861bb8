// The shell's event module, loaded on the first subscription. It imports nothing at run time,
// so it stays one small chunk with the same bytes in both builds.
import type { ShellBridge } from './bridge';

/** Subscribes `handler` to `event`; resolves to the function that ends the subscription. */
export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const bridge: ShellBridge | undefined = window.__TAVELO_SHELL__;
  if (!bridge) throw new Error('the app window has no event bridge');
  const id = await bridge.listen(event, handler);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    bridge.unlisten(id);
  };
}
