// Commands typed on the phone wait here until the server has accepted them. Each keeps the
// command_uuid made when it was saved, so a retry after a lost answer enters nothing twice.
import { ApiError, get, post } from "./api.js";
import { outboxAll, outboxDelete, outboxPut } from "./store.js";

export const CHANGED = "k305:outbox";
const CSRF_REFUSED = "Сеанс устарел. Обновите страницу и повторите";
let flushing = null;

export function newUuid() {
  if (crypto.randomUUID) return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function changed() { document.dispatchEvent(new Event(CHANGED)); }

export async function enqueue(login, commandType, payload) {
  const item = {
    command_uuid: newUuid(), command_type: commandType, payload, login,
    saved_at: new Date().toISOString(), refused: null,
  };
  await outboxPut(item);
  changed();
  return item;
}

// The user's commands still on the phone, oldest first.
export async function queued(login) {
  const all = await outboxAll();
  return all.filter((i) => i.login === login).sort((a, b) => (a.saved_at < b.saved_at ? -1 : 1));
}

export async function dismiss(uuid) {
  await outboxDelete(uuid);
  changed();
}

async function send(item) {
  const body = { command_uuid: item.command_uuid, command_type: item.command_type, payload: item.payload };
  try {
    return await post("commands", body);
  } catch (e) {
    if (!(e instanceof ApiError) || e.status !== 403 || e.message !== CSRF_REFUSED) throw e;
    await get("me");
    return post("commands", body);
  }
}

// Sends what waits, oldest first; stops at the first lost connection or lost session.
// Returns the commands the server accepted.
export function flush(login) {
  if (!flushing) {
    flushing = flushQueue(login).finally(() => { flushing = null; });
  }
  return flushing;
}

async function flushQueue(login) {
  const accepted = [];
  for (const item of await queued(login)) {
    if (item.refused) continue;
    try {
      accepted.push((await send(item)).command);
      await outboxDelete(item.command_uuid);
    } catch (e) {
      if (!(e instanceof ApiError) || e.offline || e.status === 401 || e.status === 429) break;
      // The server will never take this one (no right, malformed): the user sees why.
      await outboxPut({ ...item, refused: e.message });
    }
    changed();
  }
  return accepted;
}
