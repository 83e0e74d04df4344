// The phone app: routes by the address's #fragment, a bottom bar for the thumb.
import { ApiError, post } from "./api.js";
import { clear, h } from "./dom.js";
import { loadPhrases, setLanguage, currentLanguage, t } from "./i18n.js";
import { CHANGED, flush, queued } from "./outbox.js";
import { forgetUser, refreshSnapshot, rememberUser, restoreSession, state } from "./state.js";
import { devicesView, invitesView, loginView, moreView, usersView } from "./views_account.js";
import { commandsView, enterView, formView } from "./views_commands.js";
import { animalView, herdView, homeView } from "./views_farm.js";

const TABS = [
  ["home", "Главная", "reports.svg"], ["herd", "Стадо", "cow_icon_v1.png"], ["enter", "Запись", "milk_drop.svg"],
  ["commands", "Команды", "attention.svg"], ["more", "Ещё", "settings.svg"],
];
const POLL_MS = 20000;
const view = document.getElementById("view");
let flash = "";
let rendering = 0;

function route() {
  const parts = location.hash.replace(/^#\/?/, "").split("/").map(decodeURIComponent);
  return { name: parts[0] || "home", args: parts.slice(1) };
}

function go(hash) {
  if (location.hash === hash) render();
  else location.hash = hash;
}

async function page(r) {
  if (!state.user) return loginView(signedIn, render, r.name === "invite");
  const role = state.user.role;
  switch (r.name) {
    case "herd": await refreshSnapshot(); return herdView();
    case "animal": await refreshSnapshot(); return animalView(r.args[0], role);
    case "enter":
      if (!r.args[0]) return enterView(role);
      await refreshSnapshot();
      return formView(r.args[0], r.args[1], (text) => { flash = text; go("#/commands"); });
    case "commands": {
      const text = flash;
      flash = "";
      return commandsView(text, r.args[0] === "farm");
    }
    case "more": return moreView(render, logout);
    case "devices": return devicesView(render);
    case "users": return usersView(render);
    case "invites": return invitesView(render);
    default: await refreshSnapshot(); return homeView(async () => { await refreshSnapshot(true); render(); });
  }
}

async function render() {
  const ticket = ++rendering;
  const r = route();
  if (state.user && (r.name === "login" || r.name === "invite")) return go("#/home");
  let content;
  try {
    content = await page(r);
  } catch (e) {
    if (e instanceof ApiError && e.status === 401) {
      await forgetUser();
      return go("#/login");
    }
    content = [h("div", { class: "message error", text: t(e.message || "Неизвестная ошибка") })];
  }
  if (ticket !== rendering) return;
  clear(view, content);
  drawChrome(r.name);
}

async function drawChrome(current) {
  const tabs = document.getElementById("tabs");
  const signedIn = Boolean(state.user);
  tabs.hidden = !signedIn;
  document.getElementById("farm").textContent = signedIn ? state.user.farm_name : "";
  const active = { animal: "herd", devices: "more", users: "more", invites: "more" }[current] || current;
  const key = `${signedIn}:${currentLanguage()}:${active}`;
  if (signedIn && tabs.dataset.key !== key) {
    tabs.dataset.key = key;
    clear(tabs, TABS.map(([name, label, icon]) => h("a", { href: `#/${name}`, class: name === active ? "on" : "", "data-tab": name },
      h("img", { src: `icons/${icon}`, alt: "" }), h("span", { text: t(label) }))));
  }
  const net = document.getElementById("net");
  const waiting = signedIn ? (await queued(state.user.login)).filter((i) => !i.refused).length : 0;
  net.className = !state.online ? "net off" : waiting ? "net queue" : "net";
  net.textContent = !state.online ? t("Нет связи") : waiting ? `${t("Не отправлено:")} ${waiting}` : "";
}

async function signedIn(answer) {
  await rememberUser(answer.user);
  state.snapshot = null;
  state.fetchedAt = 0;
  state.online = true;
  go("#/home");
  sendQueued();
}

async function logout() {
  try { await post("logout", {}); } catch { /* the session ends on the server when it expires */ }
  await forgetUser();
  go("#/login");
}

async function sendQueued() {
  if (!state.user) return;
  try {
    const accepted = await flush(state.user.login);
    if (accepted.length) state.online = true;
  } catch { /* stays queued */ }
  const r = route().name;
  if (r === "commands") render();
  else drawChrome(r);
}

async function start() {
  try { await loadPhrases(); } catch { /* Russian words until the table can be read */ }
  setLanguage(currentLanguage());
  await restoreSession();
  window.addEventListener("hashchange", render);
  window.addEventListener("online", () => { state.online = true; sendQueued(); });
  window.addEventListener("offline", () => { state.online = false; drawChrome(route().name); });
  document.addEventListener(CHANGED, () => drawChrome(route().name));
  setInterval(() => {
    sendQueued();
    if (route().name === "commands" && state.user) render();
  }, POLL_MS);
  if (!state.user && route().name !== "invite") location.hash = "#/login";
  await render();
  sendQueued();
  if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
}

start();
