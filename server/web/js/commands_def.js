// The command types the phone enters, their fields and who may enter them; the payload keys
// are the ones the farm's computer reads.
import * as L from "./labels.js";

export const ROLE_COMMANDS = {
  worker: ["milk_daily", "milk_control", "insemination", "pregnancy_check", "dry_off", "calving"],
  vet: ["milk_daily", "milk_control", "insemination", "pregnancy_check", "dry_off", "calving",
    "treatment", "vaccination", "group_vaccination"],
  owner: ["milk_daily", "milk_control", "insemination", "pregnancy_check", "dry_off", "calving",
    "treatment", "vaccination", "group_vaccination", "animal_add", "disposal"],
};

export function allowedCommands(role) { return ROLE_COMMANDS[role] || []; }

const note = { key: "note", label: "Примечание", kind: "text" };
const animal = { key: "tag", label: "Бирка", kind: "tag", required: true };
const day = (label = "Дата") => ({ key: "date", label, kind: "date", required: true, past: true, today: true });

// kind: tag | date | number | whole | text | time | select; `options` maps codes to labels.
export const COMMANDS = {
  milk_daily: {
    title: "Суточный учёт",
    fields: [
      day(),
      { key: "farm_use", label: "Расход на ферму", kind: "number" },
      { key: "realized", label: "Реализация молока", kind: "number" },
      { key: "sanitary_reject", label: "Санитарный брак", kind: "number" },
      { key: "milking_cows", label: "Дойных коров", kind: "whole", required: true },
      note,
    ],
  },
  milk_control: {
    title: "Контрольное доение",
    fields: [
      { ...animal, label: "Корова / бирка", cowsOnly: true }, day(),
      { key: "morning", label: "Утро", kind: "number" },
      { key: "midday", label: "День", kind: "number" },
      { key: "evening", label: "Вечер", kind: "number" },
      { key: "daily_total", label: "Суточная сумма", kind: "number" },
      note,
    ],
  },
  insemination: {
    title: "Осеменение",
    fields: [
      animal, day(),
      { key: "method", label: "Метод", kind: "select", options: L.METHODS, value: "natural" },
      { key: "synchronization_scheme", label: "Схема", kind: "select", options: listOptions(L.SCHEMES), empty: true },
      { key: "inseminator", label: "Осеменатор", kind: "text" },
      { key: "bull", label: "Бык-производитель", kind: "text", list: "bulls" },
      { key: "dose_lot", label: "Номер дозы / партии", kind: "text" },
      note,
    ],
  },
  pregnancy_check: {
    title: "Диагностика стельности",
    fields: [
      animal, day("Дата диагностики"),
      { key: "result", label: "Результат", kind: "select", options: L.PREGNANCY_RESULTS, value: "pregnant" },
      note,
    ],
  },
  dry_off: {
    title: "Запуск",
    fields: [animal, day("Дата запуска"), { key: "responsible", label: "Ответственный", kind: "text" }, note],
  },
  calving: {
    title: "Отёл",
    fields: [
      animal, day("Дата отёла"),
      { key: "time", label: "Время", kind: "time" },
      { key: "ease", label: "Лёгкость", kind: "select", options: L.CALVING_EASES, value: "normal" },
      note,
    ],
    rows: {
      key: "calves", title: "Телят", add: "Добавить телёнка", min: 1, max: 10,
      fields: [
        { key: "tag", label: "Бирка телёнка", kind: "text" },
        { key: "sex", label: "Пол", kind: "select", options: L.CALF_SEXES, empty: true },
        { key: "born_alive", label: "Живой", kind: "check", value: true },
        { key: "birth_weight", label: "Масса", kind: "number" },
      ],
    },
  },
  treatment: {
    title: "Лечение",
    fields: [
      animal, day("Дата первого осмотра"),
      { key: "system", label: "Система заболевания", kind: "select", options: L.DISEASE_SYSTEMS, value: "other" },
      { key: "diagnosis", label: "Диагноз", kind: "text", required: true, requiredText: "Диагноз обязателен" },
      { key: "withdrawal_milk_days", label: "Срок ожидания молока, дней", kind: "whole" },
      { key: "withdrawal_meat_days", label: "Срок ожидания мяса, дней", kind: "whole" },
      { key: "responsible", label: "Ответственный", kind: "text" },
      { key: "outcome", label: "Исход", kind: "select", options: L.OUTCOMES, empty: true },
      note,
    ],
    rows: {
      key: "medicines", title: "Препараты (до 10)", add: "Добавить препарат", min: 0, max: 10,
      fields: [
        { key: "name", label: "Название", kind: "text", required: true },
        { key: "dose", label: "Доза", kind: "text" },
        { key: "unit", label: "Единица", kind: "text" },
        { key: "route", label: "Способ", kind: "text" },
        { key: "duration", label: "Период", kind: "text" },
      ],
    },
  },
  vaccination: {
    title: "Вакцинация",
    fields: [
      animal, day(),
      { key: "disease", label: "Заболевание", kind: "text", required: true, requiredText: "Заболевание обязательно" },
      { key: "vaccine", label: "Вакцина", kind: "text", required: true, requiredText: "Название вакцины обязательно" },
      { key: "batch", label: "Серия / партия", kind: "text" },
      { key: "performer", label: "Ответственный", kind: "text" },
      { key: "next_date", label: "Следующая дата", kind: "date", after: "date" },
      note,
    ],
  },
  group_vaccination: {
    title: "Групповая вакцинация",
    fields: [
      day(),
      { key: "disease", label: "Заболевание", kind: "text", required: true, requiredText: "Заболевание обязательно" },
      { key: "vaccine", label: "Вакцина", kind: "text", required: true, requiredText: "Название вакцины обязательно" },
      { key: "batch", label: "Серия / партия", kind: "text" },
      { key: "performer", label: "Ответственный", kind: "text" },
      { key: "scope", label: "Охват", kind: "select", options: L.VACCINATION_SCOPES, value: "group" },
      { key: "herd_no", label: "Номер стада", kind: "text", list: "herds" },
      { key: "group_name", label: "Группа", kind: "text", list: "groups" },
      { key: "next_date", label: "Следующая дата", kind: "date", after: "date" },
      note,
    ],
  },
  animal_add: {
    title: "Добавить животное",
    fields: [
      { key: "tag", label: "Номер бирки", kind: "text", required: true, requiredText: "Номер бирки обязателен", newTag: true },
      { key: "animal_type", label: "Категория", kind: "select", options: L.ANIMAL_TYPES, value: "cow" },
      { key: "sex", label: "Пол", kind: "select", options: L.SEXES, value: "female" },
      { key: "birth_date", label: "Дата рождения", kind: "date", past: true, futureText: "Дата рождения не может быть в будущем" },
      { key: "breed", label: "Порода", kind: "text" },
      { key: "herd_no", label: "Номер стада", kind: "text", list: "herds" },
      { key: "group_name", label: "Группа", kind: "text", list: "groups" },
      { key: "mother_tag", label: "Бирка матери", kind: "text", list: "tags" },
      { key: "father_tag", label: "Бирка отца", kind: "text", list: "bulls" },
      { key: "arrival_date", label: "Дата поступления", kind: "date", past: true, futureText: "Дата поступления не может быть в будущем" },
      note,
    ],
  },
  disposal: {
    title: "Выбытие",
    confirm: "Животное будет удалено из активного стада и сохранено в архиве. Продолжить?",
    fields: [
      animal, day(),
      { key: "disposal_type", label: "Тип выбытия", kind: "select", options: L.DISPOSAL_TYPES, empty: true, required: true },
      { key: "reason", label: "Причина", kind: "text" },
      note,
    ],
  },
};

function listOptions(values) {
  return Object.fromEntries(values.map((v) => [v, v]));
}

// Names the animal of a stored command for the lists: its tag, else the herd or group.
export function commandSubject(command) {
  const p = command.payload || {};
  return p.tag || p.herd_no || p.group_name || "";
}
