// The last 30 days of milk as bars of an inline SVG.
import { showDate, showNumber } from "./format.js";

const NS = "http://www.w3.org/2000/svg";
const W = 336;
const H = 150;
const LEFT = 34;
const BOTTOM = 18;
const TOP = 8;

function svg(tag, attrs, text) {
  const el = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  if (text !== undefined) el.textContent = text;
  return el;
}

// `days`: [{event_date, total_milk}] oldest first.
export function milkChart(days, unit) {
  const root = svg("svg", { viewBox: `0 0 ${W} ${H}`, role: "img" });
  const values = days.map((d) => Math.max(0, Number(d.total_milk) || 0));
  const top = Math.max(1, ...values);
  const plotH = H - BOTTOM - TOP;
  const step = (W - LEFT) / Math.max(days.length, 1);
  root.append(svg("line", { class: "axis", x1: LEFT, y1: H - BOTTOM, x2: W, y2: H - BOTTOM }));
  root.append(svg("line", { class: "axis", x1: LEFT, y1: TOP, x2: W, y2: TOP }));
  root.append(svg("text", { x: LEFT - 4, y: TOP + 4, "text-anchor": "end" }, showNumber(top)));
  root.append(svg("text", { x: LEFT - 4, y: H - BOTTOM, "text-anchor": "end" }, "0"));
  days.forEach((d, i) => {
    const barH = (values[i] / top) * plotH;
    const bar = svg("rect", {
      class: "bar", x: (LEFT + i * step + step * 0.15).toFixed(1), y: (H - BOTTOM - barH).toFixed(1),
      width: (step * 0.7).toFixed(1), height: barH.toFixed(1), rx: 2,
    });
    bar.append(svg("title", {}, `${showDate(d.event_date)}: ${showNumber(values[i])} ${unit}`));
    root.append(bar);
  });
  if (days.length) {
    root.append(svg("text", { x: LEFT, y: H - 4 }, showDate(days[0].event_date)));
    root.append(svg("text", { x: W, y: H - 4, "text-anchor": "end" }, showDate(days[days.length - 1].event_date)));
  }
  return root;
}
