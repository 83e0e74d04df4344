// The server's phone API: JSON both ways, the CSRF token on every post.
let csrfToken = "";

export function setCsrf(token) { csrfToken = token || ""; }

// A failure with the server's Russian text; `status` 0 means no connection.
export class ApiError extends Error {
  constructor(status, message, body) {
    super(message);
    this.status = status;
    this.body = body || {};
  }
  get offline() { return this.status === 0 || this.status >= 500 || this.status === 408; }
}

const NO_CONNECTION = "Нет связи с сервером";
const TIMEOUT_MS = 20000;

async function call(method, path, body) {
  const headers = { Accept: "application/json" };
  if (method === "POST") {
    headers["Content-Type"] = "application/json";
    if (csrfToken) headers["X-CSRF-Token"] = csrfToken;
  }
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), TIMEOUT_MS);
  let answer;
  try {
    answer = await fetch("api/" + path, {
      method, headers, credentials: "same-origin", cache: "no-store", signal: abort.signal,
      body: method === "POST" ? JSON.stringify(body || {}) : undefined,
    });
  } catch {
    throw new ApiError(0, NO_CONNECTION);
  } finally {
    clearTimeout(timer);
  }
  let json = null;
  try { json = await answer.json(); } catch { json = null; }
  if (!answer.ok || !json || json.ok !== true) {
    const text = json && typeof json.error === "string" ? json.error : NO_CONNECTION;
    throw new ApiError(json ? answer.status : 0, text, json);
  }
  if (typeof json.csrf_token === "string") setCsrf(json.csrf_token);
  return json;
}

export const get = (path) => call("GET", path);
export const post = (path, body) => call("POST", path, body);
