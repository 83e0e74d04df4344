// The desktop's Russian labels of the stored codes.
export const ANIMAL_TYPES = {
  cow: "Корова", heifer: "Тёлка", pregnant_heifer: "Нетель", bull: "Бык", fattening: "Откорм", calf: "Телёнок",
};
export const SEXES = { female: "Самка", male: "Самец" };
export const CALF_SEXES = { female: "Телочка", male: "Бычок" };
export const STATUSES = {
  open: "Открытая", inseminated: "Осеменена", pregnant: "Стельная", dry: "Сухостой",
  postpartum: "После отёла", milking: "Дойная", vet_control: "Под ветконтролем",
};
export const METHODS = { natural: "Естественная охота", synchronization: "Схема синхронизации" };
export const SCHEMES = ["Овсинх", "Пресинх-Овсинх", "Дабл-Овсинх", "Простагландин"];
export const PREGNANCY_RESULTS = { pregnant: "Стельная", open: "Пустая", doubtful: "Сомнительная" };
export const CALVING_EASES = {
  normal: "Обычный", easy: "Лёгкий", assisted: "С помощью", difficult: "Трудный", surgery: "Кесарево сечение",
};
export const DISEASE_SYSTEMS = {
  mastitis: "Мастит и вымя", obgyn: "Акушерство и гинекология", orthopedics: "Ортопедия и хромота",
  respiratory: "Дыхательная система", digestive: "Пищеварительная система", acidosis: "Ацидоз", other: "Прочее",
};
export const OUTCOMES = {
  recovered: "Выздоровление", disposed: "Выбытие", chronic: "Хроническая форма", guarded: "Осторожный прогноз",
};
export const DISPOSAL_TYPES = { death: "Падёж", slaughter: "Убой", sale: "Реализация" };
export const VACCINATION_SCOPES = { group: "Групповая / номер стада", all: "Всё стадо" };
export const REMINDERS = {
  pregnancy_check: "Диагностика стельности", repeat_pregnancy_check: "Повторная диагностика",
  dry_off: "Запуск", calving: "Ожидаемый отёл", milk_withdrawal: "Окончание ожидания молока",
  meat_withdrawal: "Окончание ожидания мяса", ready_insemination: "Готова к осеменению",
  vet_control: "Под ветконтролем", vaccination: "Вакцинация",
};
export const ROLES = { owner: "Владелец", vet: "Ветеринар", worker: "Работник" };
export const COMMAND_STATES = {
  queued: "Ждёт связи на телефоне", waiting: "Ждёт компьютер фермы", done: "Выполнено",
  refused: "Отклонено", manual_review: "Требует ручной проверки",
};
export const DEVICE_STATES = { pending: "Ждёт подтверждения", approved: "Подтверждён", rejected: "Отклонён" };
