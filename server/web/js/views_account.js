// Signing in, the language, and the owner's pages: computers, users, invites.
import { get, post } from "./api.js";
import { h } from "./dom.js";
import { showInstant } from "./format.js";
import { currentLanguage, LANGUAGES, setLanguage, t, translateMessage } from "./i18n.js";
import * as L from "./labels.js";
import { state } from "./state.js";

export function languageSwitch(onChange) {
  return h("div", { class: "langs", id: "langs" }, LANGUAGES.map(([code, name]) => h("button", {
    type: "button", "data-lang": code, class: code === currentLanguage() ? "on" : "", text: name,
    onclick: () => { setLanguage(code); onChange(); },
  })));
}

function problemBox() { return h("div", { class: "message error", hidden: true, role: "alert" }); }

function show(box, text) {
  box.hidden = !text;
  box.textContent = text ? translateMessage(text) : "";
}

function field(label, props) {
  return h("label", { class: "field" }, h("span", { text: t(label) }), h("input", { autocomplete: "off", ...props }));
}

// The login form, or the form that takes an invite code; `onIn(answer)` after success.
export function loginView(onIn, rerender, invite) {
  const problem = problemBox();
  const form = h("form", { id: invite ? "invite" : "login", novalidate: true },
    invite ? field("Код приглашения", { name: "code", required: true, autocapitalize: "characters" }) : null,
    field("Логин", { name: "login", required: true, autocapitalize: "none", autocomplete: "username" }),
    field("Пароль", { name: "password", type: "password", required: true,
      autocomplete: invite ? "new-password" : "current-password" }),
    invite ? field("Имя", { name: "display_name" }) : null,
    problem,
    h("button", { type: "submit", class: "primary", text: t(invite ? "Зарегистрироваться" : "Войти") }));
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const values = Object.fromEntries(new FormData(form).entries());
    if (!values.login || !values.password || (invite && !values.code)) return show(problem, "Заполните поле");
    if (invite && values.password.length < 8) return show(problem, "Пароль должен быть не короче 8 символов");
    try {
      onIn(await post(invite ? "invites/accept" : "login", values));
    } catch (e) {
      show(problem, e.status === 0 ? "Нет связи с сервером" : e.message);
    }
  });
  return [h("div", { class: "login" },
    h("img", { class: "hero", src: "icons/farm_hero_v1.png", alt: "" }),
    languageSwitch(rerender),
    h("h1", { text: t(invite ? "Приглашение" : "Вход") }), form,
    h("div", { class: "buttons" }, h("button", { type: "button", class: "small",
      text: t(invite ? "Вход" : "У меня есть код приглашения"),
      onclick: () => { location.hash = invite ? "#/login" : "#/invite"; } })))];
}

export function moreView(rerender, onLogout) {
  const u = state.user;
  const page = [h("h1", { text: t("Ещё") }),
    h("div", { class: "card" }, h("div", { class: "main", text: u.display_name || u.login }),
      h("div", { class: "sub", text: `${u.login} · ${t(L.ROLES[u.role] || u.role)} · ${u.farm_name}` })),
    h("h2", { text: t("Язык") }), languageSwitch(rerender)];
  if (u.role === "owner") {
    page.push(h("h2", { text: t("Владелец") }), h("div", { class: "types" },
      [["#/devices", "Компьютеры фермы"], ["#/users", "Пользователи"], ["#/invites", "Приглашения"]]
        .map(([href, label]) => h("button", { type: "button", text: t(label), onclick: () => { location.hash = href; } }))));
  }
  page.push(h("div", { class: "buttons" }, h("button", { type: "button", class: "danger", id: "logout", text: t("Выйти"), onclick: onLogout })));
  return page;
}

// Runs an owner's action and redraws; a refusal is shown above the list.
async function act(problem, action, redraw) {
  try {
    await action();
    redraw();
  } catch (e) {
    if (e.status === 401) throw e;
    show(problem, e.message);
  }
}

function dateLine(...parts) {
  return h("div", { class: "sub", text: parts.filter(([, v]) => v).map(([k, v]) => `${t(k)} ${showInstant(v)}`).join(" · ") });
}

export async function devicesView(redraw) {
  const problem = problemBox();
  const { devices } = await get("devices");
  const button = (d, path, label) => h("button", {
    type: "button", class: "small", text: t(label),
    onclick: () => act(problem, () => post(`devices/${d.id}/${path}`, {}), redraw),
  });
  return [h("h1", { text: t("Компьютеры фермы") }),
    h("div", { class: "message info", text: t("Сравните отпечаток ключа с отпечатком на странице настроек компьютера, прежде чем подтвердить") }),
    problem,
    devices.length ? h("ul", { class: "list" }, devices.map((d) => h("li", { "data-device": d.id },
      h("div", { class: "row" }, h("span", { class: "main", text: d.computer_name || d.device_id }),
        h("span", { class: `pill ${d.state === "approved" ? "done" : d.state === "rejected" ? "refused" : "waiting"}`,
          text: t(L.DEVICE_STATES[d.state] || d.state) })),
      d.primary ? h("span", { class: "pill done", text: t("Основной компьютер") }) : null,
      h("div", { class: "sub", text: d.farm_name }),
      h("div", { class: "finger", text: d.fingerprint }),
      dateLine(["Впервые", d.first_seen], ["Последний раз", d.last_seen]),
      h("div", { class: "buttons" },
        d.state !== "approved" ? button(d, "approve", "Подтвердить") : null,
        d.state !== "rejected" ? button(d, "reject", "Отклонить") : null,
        d.state === "approved" && !d.primary ? button(d, "make-primary", "Сделать основным") : null))))
      : h("div", { class: "empty", text: t("Компьютеры ещё не подключались") })];
}

export async function usersView(redraw) {
  const problem = problemBox();
  const { users } = await get("users");
  return [h("h1", { text: t("Пользователи") }), problem, h("ul", { class: "list" }, users.map((u) => h("li", {},
    h("div", { class: "row" }, h("span", { class: "main", text: u.display_name || u.login }),
      h("span", { class: "pill", text: t(L.ROLES[u.role] || u.role) })),
    h("div", { class: "sub", text: u.login }),
    u.id !== state.user.id ? h("button", { type: "button", class: "small danger", text: t("Удалить"), onclick: () => {
      if (window.confirm(t("Удалить пользователя? Его команды сохранятся"))) {
        act(problem, () => post(`users/${u.id}/remove`, {}), redraw);
      }
    } }) : null)))];
}

export async function invitesView(redraw) {
  const problem = problemBox();
  const made = h("div");
  const role = h("select", { name: "role" }, ["worker", "vet", "owner"].map((r) => h("option", { value: r, text: t(L.ROLES[r]) })));
  const name = h("input", { name: "display_name", autocomplete: "off" });
  const form = h("form", { novalidate: true },
    h("label", { class: "field" }, h("span", { text: t("Роль") }), role),
    h("label", { class: "field" }, h("span", { text: t("Имя") }), name),
    h("button", { type: "submit", class: "primary", text: t("Создать приглашение") }));
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      const body = { role: role.value };
      if (name.value.trim()) body.display_name = name.value.trim();
      const { invite } = await post("invites", body);
      made.replaceChildren(h("div", { class: "card" },
        h("div", { class: "sub", text: t("Передайте код новому пользователю. Код действует один раз") }),
        h("div", { class: "code", id: "invite-code", text: invite.code }),
        h("div", { class: "sub", text: `${t("Действует до")} ${showInstant(invite.expires_at)}` })));
      show(problem, "");
    } catch (e) {
      show(problem, e.message);
    }
  });
  const { invites } = await get("invites");
  return [h("h1", { text: t("Приглашения") }), form, problem, made,
    h("ul", { class: "list" }, invites.map((i) => h("li", {},
      h("div", { class: "row" }, h("span", { class: "main", text: i.display_name || t(L.ROLES[i.role] || i.role) }),
        h("span", { class: `pill ${i.used_at ? "done" : "waiting"}`, text: t(i.used_at ? "Использовано" : "Не использовано") })),
      h("div", { class: "sub", text: `${t(L.ROLES[i.role] || i.role)}${i.used_by_login ? " · " + i.used_by_login : ""}` }),
      dateLine(["Создано", i.created_at], ["Действует до", i.expires_at])))),
    h("div", { class: "buttons" }, h("button", { type: "button", class: "small", text: t("Обновить"), onclick: redraw }))];
}
