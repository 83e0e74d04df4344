// The program's words are written in Russian and shown through the desktop's phrase table.
export const LANGUAGES = [
  ["uz_cyrl", "Ўзбекча"], ["ru", "Русский"], ["kk", "Қазақша"], ["tg", "Тоҷикӣ"], ["ky", "Кыргызча"],
];
const COLUMNS = ["uz_cyrl", "kk", "tg", "ky"];
const LANGUAGE_KEY = "k305.language";

let phrases = new Map();
let longestFirst = [];
let language = readLanguage();

function readLanguage() {
  const stored = localStorage.getItem(LANGUAGE_KEY);
  return LANGUAGES.some(([code]) => code === stored) ? stored : "uz_cyrl";
}

export function parsePhrases(text) {
  const table = new Map();
  for (const line of text.split(/\r?\n/)) {
    if (!line || line.startsWith("#")) continue;
    const cells = line.split("\t");
    if (cells[0] === "ru") continue;
    const row = {};
    COLUMNS.forEach((code, i) => { row[code] = cells[i + 1] || ""; });
    table.set(cells[0], row);
  }
  return table;
}

export async function loadPhrases() {
  const answer = await fetch("phrases.tsv");
  if (!answer.ok) throw new Error("phrases.tsv: " + answer.status);
  phrases = parsePhrases((await answer.text()).replace(/^\uFEFF/, ""));
  longestFirst = [...phrases.keys()].filter((k) => k.length > 1).sort((a, b) => b.length - a.length);
}

export function currentLanguage() { return language; }

export function setLanguage(code) {
  language = LANGUAGES.some(([c]) => c === code) ? code : "uz_cyrl";
  localStorage.setItem(LANGUAGE_KEY, language);
  document.documentElement.lang = language === "uz_cyrl" ? "uz-Cyrl" : language;
}

// One of the program's own texts, whole.
export function t(russian) {
  if (language === "ru") return russian;
  const row = phrases.get(russian);
  return (row && row[language]) || russian;
}

const WORD = /[\p{L}\p{N}]/u;

// A text put together elsewhere (a desktop's refusal with a tag or a number in it): translated
// whole when the table has it, else phrase by phrase where a phrase stands as a whole word.
export function translateMessage(text) {
  if (!text || language === "ru") return text || "";
  const whole = phrases.get(text);
  if (whole && whole[language]) return whole[language];
  let out = "";
  let i = 0;
  while (i < text.length) {
    const found = i === 0 || !WORD.test(text[i - 1])
      ? longestFirst.find((p) => text.startsWith(p, i) && !WORD.test(text[i + p.length] || " ") &&
          phrases.get(p)[language])
      : undefined;
    if (found) {
      out += phrases.get(found)[language];
      i += found.length;
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}
