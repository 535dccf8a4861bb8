// The shape of the page's backend, shared by the frame and by every backend kind (the shell,
// the in-page demo, the kitchen display's hub). Types only: importing it loads no code.
import type { AnswerOf, ArgsParam, CommandName } from '../contract';
import type { DemoControls } from '../demo/controls';

export type BackendKind = 'shell' | 'mock' | 'hub';

export type Args = Record<string, unknown>;

export interface Backend {
  readonly kind: BackendKind;
  /**
   * Sends a command; resolves to its answer, typed as the core writes it (the command schema),
   * rejects with a `UiError`.
   */
  call<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>>;
  /** Subscribes to an event; the returned function unsubscribes, at any time. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** Only the demo backend has simulation controls; a demo loaded on demand has them once loaded. */
  readonly controls?: DemoControls;
  /** Resolves once the backend's own code is loaded (at once for a backend that is already there). */
  ready?(): Promise<void>;
}
