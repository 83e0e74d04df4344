// What the phone shows of the farm: counts, milk chart, today's reminders, the herd, one animal.
import { milkChart } from "./chart.js";
import { allowedCommands, COMMANDS } from "./commands_def.js";
import { h } from "./dom.js";
import { byCodePoints, isoDay, showDate, showNumber } from "./format.js";
import { t, translateMessage } from "./i18n.js";
import * as L from "./labels.js";
import { activeAnimals, animals, state } from "./state.js";

const HERD_PAGE = 100;
const OLD_MS = 24 * 3600 * 1000;

// The snapshot's age as the farm computer's clock time, with the day when it is not of today.
export function snapshotAge() {
  const s = state.snapshot;
  if (!s) return null;
  const stamp = String(s.generated_at || s.data.generated_at || "");
  const [day, time = ""] = stamp.split(" ");
  const when = day === isoDay() ? time.slice(0, 5) : `${showDate(day)} ${time.slice(0, 5)}`;
  const old = s.received_at && Date.now() - new Date(s.received_at).getTime() > OLD_MS;
  return h("div", { class: old ? "age old" : "age", id: "age", text: `${t("данные на")} ${when}` });
}

function noSnapshot() {
  return h("div", { class: "message info", text: translateMessage(state.snapshotError) ||
    t("Данных фермы ещё нет: компьютер фермы ещё не синхронизировался") });
}

function metric(icon, title, value) {
  return h("div", { class: "metric" }, h("img", { src: "icons/" + icon, alt: "" }),
    h("div", {}, h("div", { class: "value", text: value }), h("div", { class: "title", text: t(title) })));
}

function reminderItem(r) {
  const animal = r.animal_id != null;
  return h("li", { class: animal ? "link" : "", onclick: animal ? () => { location.hash = `#/animal/${r.animal_id}`; } : undefined },
    h("div", { class: "row" }, h("span", { class: "main", text: r.tag }),
      h("span", { class: r.overdue ? "overdue" : "sub", text: (r.overdue ? t("Просрочено") + " · " : "") + showDate(r.due_date) })),
    h("div", { class: "sub", text: t(L.REMINDERS[r.type] || r.type) }));
}

export function homeView(refresh) {
  const s = state.snapshot;
  const page = [h("h1", { text: t("Главная") })];
  if (!s) return [...page, noSnapshot()];
  const st = s.status;
  const n = (k) => showNumber(st[k] ?? 0);
  page.push(snapshotAge(),
    h("div", { class: "metrics" },
      metric("cow_icon_v1.png", "Животных", n("animals")),
      metric("cow_icon_v1.png", "Всего коров", n("cows")),
      metric("milk_drop.svg", "Дойные", n("milking_cows")),
      metric("cow_icon_v1.png", "Сухостой", n("dry_cows")),
      metric("cow_icon_v1.png", "Стельные", n("pregnant_animals")),
      metric("calf_icon_v1.png", "Всего телят", n("calves")),
      metric("attention.svg", "На контроле", n("sick")),
      metric("milk_drop.svg", "Молоко за сутки", `${n("milk_today")} ${t("л")}`)));
  const days = Array.isArray(s.data.milk_daily) ? s.data.milk_daily : [];
  page.push(h("h2", { text: t("Динамика молока · 30 дней") }),
    days.length ? h("div", { class: "card chart" }, milkChart(days, t("л")))
      : h("div", { class: "empty", text: t("Нет данных за последние дни") }));
  const today = isoDay();
  const due = (s.data.reminders || []).filter((r) => r.due_date <= today);
  page.push(h("h2", { text: t("Задачи на сегодня") }),
    due.length ? h("ul", { class: "list" }, due.map(reminderItem))
      : h("div", { class: "empty", text: t("На сегодня задач нет") }),
    h("div", { class: "buttons" }, h("button", { type: "button", text: t("Обновить"), onclick: refresh })));
  return page;
}

function statusPills(a) {
  const pills = [];
  if (a.repro_status) pills.push(t(L.STATUSES[a.repro_status] || a.repro_status));
  if (a.milk_status && a.milk_status !== a.repro_status) pills.push(t(L.STATUSES[a.milk_status] || a.milk_status));
  if (Number(a.vet_control)) pills.push(t("Ветконтроль"));
  if (Number(a.problematic)) pills.push(t("Проблемная"));
  if (Number(a.is_disposed)) pills.push(t("Архив"));
  return pills.map((p) => h("span", { class: "pill", text: p }));
}

export function herdView(query) {
  const herd = activeAnimals().slice().sort((a, b) => byCodePoints(String(a.tag), String(b.tag)));
  const list = h("ul", { class: "list", id: "herd" });
  const count = h("div", { class: "sub" });
  const search = h("input", {
    type: "search", class: "search", id: "search", value: query || "", placeholder: t("Поиск по бирке"),
    autocomplete: "off", inputmode: "search",
  });
  function show() {
    const q = search.value.trim().toLowerCase();
    const found = q ? herd.filter((a) => String(a.tag).toLowerCase().includes(q)) : herd;
    list.replaceChildren(...found.slice(0, HERD_PAGE).map((a) => h("li", {
      class: "link", "data-tag": a.tag, onclick: () => { location.hash = `#/animal/${a.id}`; },
    }, h("div", { class: "row" }, h("span", { class: "main", text: a.tag }),
      h("span", { class: "sub", text: t(L.ANIMAL_TYPES[a.animal_type] || a.animal_type) })),
    h("div", {}, statusPills(a)))));
    count.textContent = `${t("Животных:")} ${found.length}` +
      (found.length > HERD_PAGE ? ` · ${t("показаны первые")} ${HERD_PAGE}` : "");
  }
  search.addEventListener("input", show);
  if (!state.snapshot) return [h("h1", { text: t("Стадо") }), noSnapshot()];
  show();
  return [h("h1", { text: t("Стадо") }), snapshotAge(), search, count, list];
}

function facts(rows) {
  return h("dl", { class: "facts" }, rows.filter(([, v]) => v !== "" && v != null)
    .flatMap(([k, v]) => [h("dt", { text: t(k) }), h("dd", { text: v })]));
}

export function animalView(id, role) {
  const a = animals().find((x) => String(x.id) === String(id));
  if (!a) return [h("h1", { text: t("Карточка животного") }), h("div", { class: "message error", text: t("Животное не найдено") })];
  const data = state.snapshot.data;
  const label = (table, code) => (code ? t(table[code] || code) : "");
  const page = [h("h1", { text: `${t("Бирка")} ${a.tag}` }), snapshotAge(), h("div", {}, statusPills(a)),
    h("div", { class: "card" }, facts([
      ["Категория", label(L.ANIMAL_TYPES, a.animal_type)], ["Пол", label(L.SEXES, a.sex)],
      ["Дата рождения", a.birth_date ? showDate(a.birth_date) : ""], ["Порода", a.breed],
      ["Номер стада", a.herd_no], ["Группа", a.group_name],
      ["Репродуктивный статус", label(L.STATUSES, a.repro_status)],
      ["Молочный статус", label(L.STATUSES, a.milk_status)],
      ["Последний отёл", a.last_calving_date ? showDate(a.last_calving_date) : ""],
      ["Мать", a.mother_tag], ["Отец", a.father_tag],
    ]))];
  const today = isoDay();
  const treatments = (data.treatments || []).filter((x) => String(x.animal_id) === String(a.id));
  const withdrawals = treatments.flatMap((x) => [
    x.milk_until && x.milk_until >= today ? ["Ожидание молока до:", showDate(x.milk_until)] : null,
    x.meat_until && x.meat_until >= today ? ["Ожидание мяса до:", showDate(x.meat_until)] : null,
  ]).filter(Boolean);
  if (withdrawals.length) page.push(h("div", { class: "message info" }, facts(withdrawals)));
  const reminders = (data.reminders || []).filter((r) => String(r.animal_id) === String(a.id));
  if (reminders.length) page.push(h("h2", { text: t("Напоминания") }), h("ul", { class: "list" }, reminders.map(reminderItem)));
  const events = [
    ...treatments.map((x) => ({ date: x.visit_date, title: t("Лечение"),
      text: [x.diagnosis, label(L.DISEASE_SYSTEMS, x.disease_system)].filter(Boolean).join(" · ") })),
    ...(a.last_calving_date ? [{ date: a.last_calving_date, title: t("Отёл"), text: "" }] : []),
  ].sort((x, y) => byCodePoints(y.date, x.date)).slice(0, 10);
  page.push(h("h2", { text: t("Последние события") }), events.length
    ? h("ul", { class: "list" }, events.map((e) => h("li", {},
      h("div", { class: "row" }, h("span", { class: "main", text: e.title }), h("span", { class: "sub", text: showDate(e.date) })),
      e.text ? h("div", { class: "sub", text: e.text }) : null)))
    : h("div", { class: "empty", text: t("Нет данных") }));
  if (!Number(a.is_disposed)) {
    const types = allowedCommands(role).filter((c) => COMMANDS[c].fields.some((f) => f.kind === "tag"));
    page.push(h("h2", { text: t("Записать событие") }), h("div", { class: "types" }, types.map((c) => h("button", {
      type: "button", "data-command": c, text: t(COMMANDS[c].title),
      onclick: () => { location.hash = `#/enter/${c}/${encodeURIComponent(a.tag)}`; },
    }))));
  }
  return page;
}
