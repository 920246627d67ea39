// Types of ipc_transport.js, the transport the shell injects as well.
export type EventHandler = (payload: any, event: string) => void;

export interface IpcTransport {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
  reply(id: number, ok: boolean, value: unknown): void;
  emit(event: string, payload: unknown): void;
}

export interface IpcWindow {
  webkit?: { messageHandlers?: { ipc?: { postMessage(message: string): void } } };
}

export function createIpcTransport(hostWindow: () => IpcWindow | null): IpcTransport;
