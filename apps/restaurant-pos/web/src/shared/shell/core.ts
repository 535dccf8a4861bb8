// The shell's command-call module, loaded on the first command call. It imports nothing at
// run time, so it stays one small chunk with the same bytes in both builds.
import type { ShellBridge } from './bridge';

export function invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
  const bridge: ShellBridge | undefined = window.__TAVELO_SHELL__;
  if (!bridge) return Promise.reject(new Error('the app window has no command bridge'));
  return bridge.invoke(name, args);
}
