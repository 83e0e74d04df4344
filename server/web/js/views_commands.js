// Entering commands and following them until the farm's computer has run them.
import { get } from "./api.js";
import { allowedCommands, COMMANDS, commandSubject } from "./commands_def.js";
import { h } from "./dom.js";
import { showInstant } from "./format.js";
import { commandForm } from "./form.js";
import { t, translateMessage } from "./i18n.js";
import * as L from "./labels.js";
import { dismiss, enqueue, flush, queued } from "./outbox.js";
import { activeAnimals, animals, state } from "./state.js";

export function enterView(role) {
  return [h("h1", { text: t("Новая запись") }), snapshotNote(),
    h("div", { class: "types" }, allowedCommands(role).map((c) => h("button", {
      type: "button", "data-command": c, text: t(COMMANDS[c].title),
      onclick: () => { location.hash = `#/enter/${c}`; },
    })))];
}

function snapshotNote() {
  return state.snapshot ? null : h("div", { class: "message info", text: t("Бирки не проверяются: данных фермы на телефоне нет") });
}

function datalist(id, values) {
  return h("datalist", { id }, [...new Set(values.filter(Boolean))].sort().map((v) => h("option", { value: v })));
}

// The tags the farm's computer will know: the snapshot's and those of animals added on this phone.
async function knownTags(login) {
  if (!state.snapshot) return { tags: null, cows: null, allTags: null };
  const added = (await queued(login)).filter((i) => i.command_type === "animal_add" && !i.refused)
    .map((i) => i.payload.tag);
  const active = activeAnimals();
  return {
    tags: new Set([...active.map((a) => String(a.tag)), ...added]),
    cows: new Set(active.filter((a) => a.animal_type === "cow").map((a) => String(a.tag))),
    allTags: new Set([...animals().map((a) => String(a.tag)), ...added]),
  };
}

export async function formView(type, tag, onSaved) {
  const user = state.user;
  if (!allowedCommands(user.role).includes(type)) {
    return [h("div", { class: "message error", text: t("Недостаточно прав для этой команды") })];
  }
  const herd = activeAnimals();
  const known = await knownTags(user.login);
  const form = commandForm(type, {
    ...known,
    prefill: tag ? { tag } : {},
    onSave: async (commandType, payload) => {
      await enqueue(user.login, commandType, payload);
      const accepted = await flush(user.login);
      onSaved(accepted.length ? "Команда отправлена. Её выполнит компьютер фермы при синхронизации"
        : "Команда сохранена на телефоне и будет отправлена, когда появится связь");
    },
  });
  return [h("h1", { text: t(COMMANDS[type].title) }), snapshotNote(),
    datalist("tags", herd.map((a) => String(a.tag))),
    datalist("bulls", herd.filter((a) => a.animal_type === "bull").map((a) => String(a.tag))),
    datalist("herds", herd.map((a) => a.herd_no)), datalist("groups", herd.map((a) => a.group_name)),
    form];
}

function commandItem(c, showWho) {
  const state_ = c.state;
  const result = state_ === "refused" || state_ === "manual_review" ? translateMessage(c.result) : "";
  return h("li", { "data-uuid": c.command_uuid, "data-state": state_ },
    h("div", { class: "row" },
      h("span", { class: "main", text: `${t(COMMANDS[c.command_type]?.title || c.command_type)} ${commandSubject(c)}`.trim() }),
      h("span", { class: `pill ${state_}`, text: t(L.COMMAND_STATES[state_] || state_) })),
    result ? h("div", { class: "overdue", text: result }) : null,
    h("div", { class: "sub", text: [showInstant(c.entered_at), showWho ? c.entered_by_name || c.entered_by : ""]
      .filter(Boolean).join(" · ") }),
    c.local && state_ === "refused" ? h("button", {
      type: "button", class: "small", text: t("Удалить"), onclick: () => dismiss(c.command_uuid),
    }) : null);
}

function localCommand(item) {
  return { ...item, local: true, state: item.refused ? "refused" : "queued", result: item.refused,
    entered_at: item.saved_at };
}

export async function commandsView(flash, farmWide) {
  const user = state.user;
  const page = [h("h1", { text: t("Мои команды") })];
  if (flash) page.push(h("div", { class: "message ok", id: "flash", text: t(flash) }));
  if (user.role === "owner") {
    page.push(h("div", { class: "buttons" },
      h("button", { type: "button", class: "small", text: t(farmWide ? "Только мои" : "Все команды фермы"),
        onclick: () => { location.hash = farmWide ? "#/commands" : "#/commands/farm"; } })));
  }
  const local = (await queued(user.login)).map(localCommand).reverse();
  let remote = [];
  try {
    remote = (await get("commands" + (farmWide ? "?scope=farm" : ""))).commands || [];
    state.online = true;
  } catch (e) {
    if (e.status === 401) throw e;
    page.push(h("div", { class: "message info", text: translateMessage(e.message) }));
  }
  const all = [...local, ...remote.filter((c) => !local.some((l) => l.command_uuid === c.command_uuid))];
  page.push(all.length ? h("ul", { class: "list", id: "commands" }, all.map((c) => commandItem(c, farmWide)))
    : h("div", { class: "empty", text: t("Команд пока нет") }));
  return page;
}
