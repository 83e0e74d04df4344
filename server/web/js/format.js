// Dates as the desktop shows them (dd.MM.yyyy) and the phone's own local day.
export function showDate(value) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(value || "");
  return m ? `${m[3]}.${m[2]}.${m[1]}` : (value || "—");
}

// A UTC time stamp of the server in the phone's local time: dd.MM.yyyy HH:MM.
export function showInstant(iso) {
  if (!iso) return "—";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return `${showDate(isoDay(d))} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function pad(n) { return String(n).padStart(2, "0"); }

export function isoDay(d = new Date()) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function addDays(iso, days) {
  const [y, m, d] = iso.split("-").map(Number);
  return isoDay(new Date(y, m - 1, d + days));
}

// True for a real calendar day written YYYY-MM-DD.
export function isDate(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text || "");
  if (!m) return false;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getFullYear() === Number(m[1]) && d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]);
}

export function showNumber(value) {
  const n = Number(value);
  if (!Number.isFinite(n)) return "—";
  return Number.isInteger(n) ? String(n) : n.toFixed(1);
}

// Texts compare by code points, as on the desktop: the tag "10" sorts before "9".
export function byCodePoints(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}
