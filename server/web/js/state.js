// The signed-in user and the newest snapshot, kept on the phone for when there is no signal.
import { ApiError, get, setCsrf } from "./api.js";
import { kvDelete, kvGet, kvSet } from "./store.js";

export const state = { user: null, snapshot: null, snapshotError: "", online: navigator.onLine, fetchedAt: 0 };

const SNAPSHOT_FRESH_MS = 60000;

// Asks the server who is signed in; without signal the last known user stays signed in.
export async function restoreSession() {
  try {
    const me = await get("me");
    await rememberUser(me.user);
    state.online = true;
  } catch (e) {
    if (!(e instanceof ApiError) || !e.offline) {
      await forgetUser();
      return;
    }
    state.online = false;
    state.user = (await kvGet("user")) || null;
  }
  if (state.user) state.snapshot = (await kvGet(snapshotKey())) || null;
}

export async function rememberUser(user) {
  state.user = user;
  await kvSet("user", user);
}

export async function forgetUser() {
  state.user = null;
  state.snapshot = null;
  setCsrf("");
  await kvDelete("user");
}

function snapshotKey() { return "snapshot:" + (state.user ? state.user.farm_id : ""); }

// The newest snapshot from the server; the stored one when the server cannot be reached.
export async function refreshSnapshot(force = false) {
  if (!force && state.snapshot && Date.now() - state.fetchedAt < SNAPSHOT_FRESH_MS) return;
  try {
    const answer = await get("snapshot");
    state.snapshot = { received_at: answer.received_at, generated_at: answer.generated_at,
      status: answer.status || {}, data: answer.data || {} };
    state.snapshotError = "";
    state.fetchedAt = Date.now();
    state.online = true;
    await kvSet(snapshotKey(), state.snapshot);
  } catch (e) {
    if (e instanceof ApiError && e.status === 401) throw e;
    if (e instanceof ApiError && e.offline) state.online = false;
    else state.snapshotError = e.message;
  }
}

export function animals() {
  return (state.snapshot && Array.isArray(state.snapshot.data.animals)) ? state.snapshot.data.animals : [];
}

export function activeAnimals() { return animals().filter((a) => !Number(a.is_disposed)); }
