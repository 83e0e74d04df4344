// One command's form: fields from its definition, checks before anything is saved, the payload.
import { COMMANDS } from "./commands_def.js";
import { h } from "./dom.js";
import { isDate, isoDay } from "./format.js";
import { t } from "./i18n.js";

const REQUIRED = "Заполните поле";
const BAD_NUMBER = "Введите число не меньше нуля";
const BAD_WHOLE = "Введите целое число не меньше нуля";
const BAD_DATE = "Дата должна быть в формате ДД.ММ.ГГГГ";
const FUTURE = "Дата не может быть в будущем";

function control(field, prefill) {
  const value = prefill !== undefined ? prefill : field.today ? isoDay() : field.value;
  if (field.kind === "select") {
    const select = h("select", { name: field.key });
    if (field.empty) select.append(h("option", { value: "", text: "—" }));
    for (const [code, label] of Object.entries(field.options)) {
      select.append(h("option", { value: code, text: t(label), selected: code === value }));
    }
    return select;
  }
  if (field.kind === "check") return h("input", { type: "checkbox", name: field.key, checked: value !== false });
  const types = { date: "date", time: "time", number: "number", whole: "number" };
  return h("input", {
    name: field.key, type: types[field.kind] || "text", value: value ?? "",
    inputmode: field.kind === "number" ? "decimal" : field.kind === "whole" ? "numeric" : undefined,
    step: field.kind === "number" ? "any" : field.kind === "whole" ? "1" : undefined,
    min: field.kind === "number" || field.kind === "whole" ? "0" : undefined,
    max: field.past ? isoDay() : undefined,
    list: field.kind === "tag" ? "tags" : field.list,
    autocomplete: "off", autocapitalize: field.kind === "tag" ? "characters" : undefined,
  });
}

function fieldBox(field, prefill) {
  const input = control(field, prefill);
  const label = field.kind === "check"
    ? h("label", { class: "field check" }, input, h("span", { text: t(field.label) }))
    : h("label", { class: "field" }, h("span", { text: t(field.label) + (field.required ? " *" : "") }), input);
  return { field, input, label };
}

function readValue(box) {
  if (box.field.kind === "check") return box.input.checked;
  return box.input.value.trim();
}

// The problem of one value, or "".
// ctx: {tags, cows, allTags} as Sets from the snapshot, or null when there is none.
export function checkValue(field, value, values, ctx) {
  if (field.kind === "check") return "";
  if (value === "") return field.required ? (field.requiredText || REQUIRED) : "";
  if (field.kind === "number" && !(Number.isFinite(Number(value)) && Number(value) >= 0)) return BAD_NUMBER;
  if (field.kind === "whole" && !/^\d+$/.test(value)) return BAD_WHOLE;
  if (field.kind === "date") {
    if (!isDate(value)) return BAD_DATE;
    if (field.past && value > isoDay()) return field.futureText || FUTURE;
    if (field.after && values[field.after] && value <= values[field.after]) {
      return "Следующая вакцинация должна быть позже текущей";
    }
  }
  if (field.kind === "tag" && ctx.tags && !ctx.tags.has(value)) return "Животное не найдено";
  if (field.cowsOnly && ctx.cows && !ctx.cows.has(value)) return "Контрольное доение доступно только коровам";
  if (field.newTag && ctx.allTags && ctx.allTags.has(value)) return "Животное с такой биркой уже существует";
  return "";
}

// Rules that tie several values together, as the farm's computer checks them.
function checkTogether(type, v) {
  const positive = (k) => Number(v[k]) > 0;
  if (type === "milk_control" && v.daily_total === "" &&
      ["morning", "midday", "evening"].filter(positive).length < 2) {
    return "Укажите минимум два доения или готовую суточную сумму";
  }
  if (type === "milk_daily") {
    if (!(total(v) > 0)) return "Общий удой должен быть больше нуля";
    if (!positive("milking_cows")) return "Количество дойных коров должно быть больше нуля";
  }
  if (type === "group_vaccination" && v.scope === "group" && !v.herd_no && !v.group_name) {
    return "Для групповой вакцинации нужен номер стада или группа";
  }
  if (type === "animal_add") {
    if (["cow", "heifer", "pregnant_heifer"].includes(v.animal_type) && v.sex !== "female") {
      return "Корова, тёлка и нетель должны иметь женский пол";
    }
    if (v.animal_type === "bull" && v.sex !== "male") return "Бык должен иметь мужской пол";
  }
  return "";
}

function total(v) {
  return ["farm_use", "realized", "sanitary_reject"].reduce((s, k) => s + (Number(v[k]) || 0), 0);
}

function checkRows(def, values) {
  if (values.length < def.min) return "Нужно указать хотя бы одного телёнка";
  if (values.length > def.max) return "Разрешено не более 10 препаратов";
  for (const row of values) {
    if (def.key === "calves") {
      if (!row.sex) return "У каждого телёнка должен быть указан пол";
      if (row.born_alive && !row.tag) return "У каждого живого телёнка должна быть новая бирка";
    }
    for (const f of def.fields) {
      const problem = checkValue(f, row[f.key], row, {});
      if (problem) return problem;
    }
  }
  return "";
}

function payloadValue(field, value) {
  if (field.kind === "check") return value;
  if (value === "") return undefined;
  if (field.kind === "number") return Number(value);
  if (field.kind === "whole") return parseInt(value, 10);
  return value;
}

function payloadOf(fields, values) {
  const payload = {};
  for (const f of fields) {
    const v = payloadValue(f, values[f.key]);
    if (v !== undefined) payload[f.key] = v;
  }
  return payload;
}

// ctx: {prefill: {tag}, tags, cows, allTags (as for checkValue), onSave(type, payload) -> Promise}.
export function commandForm(type, ctx) {
  const def = COMMANDS[type];
  const boxes = def.fields.map((f) => fieldBox(f, ctx.prefill?.[f.key]));
  const rowBoxes = [];
  const rowsHolder = h("div");
  const problem = h("div", { class: "message error", hidden: true, role: "alert" });
  const totalLine = type === "milk_daily" ? h("div", { class: "card" }) : null;

  function addRow() {
    const boxesOfRow = def.rows.fields.map((f) => fieldBox(f));
    const entry = { boxes: boxesOfRow };
    const remove = h("button", {
      type: "button", class: "small danger", text: t("Удалить"),
      onclick: () => { rowBoxes.splice(rowBoxes.indexOf(entry), 1); entry.el.remove(); },
    });
    entry.el = h("div", { class: "sublist" }, boxesOfRow.map((b) => b.label), remove);
    rowBoxes.push(entry);
    rowsHolder.append(entry.el);
  }

  function showTotal() {
    if (!totalLine) return;
    const v = Object.fromEntries(boxes.map((b) => [b.field.key, readValue(b)]));
    totalLine.textContent = `${t("Общий удой")}: ${total(v).toFixed(1)} ${t("л")}`;
  }

  const form = h("form", { novalidate: true, oninput: showTotal });
  form.append(...boxes.map((b) => b.label));
  if (totalLine) form.append(totalLine);
  if (def.rows) {
    form.append(h("h2", { text: t(def.rows.title) }), rowsHolder,
      h("button", { type: "button", class: "small", text: "+ " + t(def.rows.add), onclick: addRow }));
    for (let i = 0; i < def.rows.min; i++) addRow();
  }
  const save = h("button", { type: "submit", class: "primary", text: t("Сохранить") });
  form.append(problem, h("div", { class: "buttons" }, save));
  showTotal();

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const values = Object.fromEntries(boxes.map((b) => [b.field.key, readValue(b)]));
    let first = "";
    for (const b of boxes) {
      const text = checkValue(b.field, values[b.field.key], values, ctx);
      b.input.classList.toggle("invalid", Boolean(text));
      b.label.querySelector(".field-error")?.remove();
      if (text) b.label.append(h("div", { class: "field-error", text: t(text) }));
      first ||= text;
    }
    const rows = rowBoxes.map((r) => Object.fromEntries(r.boxes.map((b) => [b.field.key, readValue(b)])));
    first ||= checkTogether(type, values) || (def.rows ? checkRows(def.rows, rows) : "");
    problem.hidden = !first;
    problem.textContent = first ? t(first) : "";
    if (first) return;
    if (def.confirm && !window.confirm(t(def.confirm))) return;
    const payload = payloadOf(def.fields, values);
    if (type === "milk_daily") payload.total_milk = total(values);
    if (def.rows) payload[def.rows.key] = rows.map((r) => payloadOf(def.rows.fields, r));
    save.disabled = true;
    try {
      await ctx.onSave(type, payload);
    } catch (e) {
      problem.hidden = false;
      problem.textContent = t(e.message);
      save.disabled = false;
    }
  });
  return form;
}
