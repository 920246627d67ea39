import type { ConnectionCredentials } from "../accounts/sourceAccount";
import type { ConnectionArgs } from "../commands";

/**
 * The connection block of the browsing commands taken from a stored
 * connection; the refresh token, which only runs use, stays behind.
 */
export function connectionArgs(c: ConnectionCredentials): ConnectionArgs {
  const { refreshToken: _unused, ...rest } = c;
  return rest;
}
