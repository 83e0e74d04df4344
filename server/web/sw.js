// Keeps the app's own files on the phone so that it opens without signal. The farm's data is not
// cached here: the app keeps its last snapshot itself, and /api/ always goes to the server.
const CACHE = "k305-shell-1";
const SHELL = [
  "./", "index.html", "app.css", "manifest.json", "phrases.tsv",
  "js/main.js", "js/api.js", "js/chart.js", "js/commands_def.js", "js/dom.js", "js/form.js", "js/format.js",
  "js/i18n.js", "js/labels.js", "js/outbox.js", "js/state.js", "js/store.js",
  "js/views_account.js", "js/views_commands.js", "js/views_farm.js",
  "icons/korvella305.png", "icons/farm_hero_v1.png", "icons/cow_icon_v1.png", "icons/calf_icon_v1.png",
  "icons/milk_drop.svg", "icons/attention.svg", "icons/reports.svg", "icons/settings.svg",
];
const NETWORK_WAIT_MS = 4000;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(SHELL)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The network first, so that a new version is taken as soon as there is signal; the cached copy
// when the network fails or is too slow.
async function shellFile(request) {
  const cache = await caches.open(CACHE);
  const fromNetwork = fetch(request).then((answer) => {
    if (answer.ok) cache.put(request, answer.clone());
    return answer;
  });
  fromNetwork.catch(() => {});
  const late = new Promise((resolve) => setTimeout(resolve, NETWORK_WAIT_MS));
  try {
    const first = await Promise.race([fromNetwork, late]);
    if (first) return first;
  } catch { /* no network: the cache answers */ }
  const cached = await cache.match(request, { ignoreSearch: true });
  return cached || fromNetwork;
}

self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== "GET" || url.origin !== self.location.origin) return;
  if (url.pathname.includes("/api/") || url.pathname.includes("/functions/")) return;
  event.respondWith(shellFile(event.request));
});
