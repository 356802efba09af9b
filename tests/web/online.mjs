// The browser game online, served by the real room service: mavowing-rooms runs on a free loopback
// port with its own private CA and the web build as its web folder; headless Chromium trusts the
// served certificate's key for the run only (--ignore-certificate-errors-spki-list). A host made
// here through the room API (as a desktop game asks, with no Origin) creates a room and keeps
// polling. Checks: the invite page's two buttons (order by pointer, where each leads); a click on
// "브라우저에서 바로 하기" bringing the game up from the service, cross-origin isolated, with no
// console error and the service's headers; the join panel filled in from the invite and the
// address cleaned; the seat taken (fetch); the invite copied through the Clipboard API and, when
// refused, shown to copy by hand; ready, the host's start, frames over the page's WebSocket and
// the browser's moves counted at the service; the page reloaded mid-match, the seat it kept in
// IndexedDB offered back and the same seat flying on (asked of the service by that seat's own
// status; no second seat); the service killed and restarted mid-match, "연결 복구 중" in the gold
// top badge in the rank's place, then gone as the frames come back; the room going on after the
// browser leaves, and its seat let go at the seat time-out, not before. What the game shows is
// read from its record of drawn texts (shownTexts). Pictures and figures (tap to the game's first
// menu frame cold and cached, bytes each way, frames a second in the match, the seat's release)
// go to build/web/online/.
// The service is MAVOWING_ROOMS, else build/default's or build/debug's mavowing-rooms; the build is
// MAVOWING_WEB_DIST, else build/web/dist. Ends with "N passed, N failed"; exits non-zero on a failure.
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { clickText, findText, launchBrowser, root, shownTexts } from "./game.mjs";

const dist = process.env.MAVOWING_WEB_DIST || path.join(root, "build/web/dist");
const rooms = [process.env.MAVOWING_ROOMS, path.join(root, "build/default/src/server/mavowing-rooms"),
               path.join(root, "build/debug/src/server/mavowing-rooms")].find((p) => p && fs.existsSync(p));
const out = path.join(root, "build/web/online");
fs.mkdirSync(out, { recursive: true });

function assert(condition, message) { if (!condition) throw new Error(message); }

// Starts the service; resolves to { port, spki, stop }.
async function startRooms(dataDir, listenPort = 0, more = []) {
  const service = spawn(rooms, ["--listen", "127.0.0.1:" + listenPort, "--data", dataDir, "--webFolder", dist, "--passwordCost", "10", ...more],
                        { stdio: ["ignore", "ignore", "pipe"] });
  const lines = [];
  const port = await new Promise((resolve, reject) => {
    service.on("exit", (code) => reject(new Error("mavowing-rooms stopped (" + code + "): " + lines.join("\n"))));
    let pending = "";
    service.stderr.on("data", (d) => {
      pending += String(d);
      for (let nl = pending.indexOf("\n"); nl >= 0; nl = pending.indexOf("\n")) {
        const line = pending.slice(0, nl);
        pending = pending.slice(nl + 1);
        lines.push(line);
        try {
          const event = JSON.parse(line);
          if (event.event === "listening") resolve(Number(event.port));
        } catch { /* not a log line */ }
      }
    });
  });
  // The key of the certificate the service serves, as Chromium's trust switch wants it.
  const pem = fs.readFileSync(path.join(dataDir, "server.pem"), "utf8");
  const der = new crypto.X509Certificate(pem).publicKey.export({ type: "spki", format: "der" });
  const spki = crypto.createHash("sha256").update(der).digest("base64");
  return { port, spki, lines, stop: () => new Promise((r) => { service.once("exit", r); service.kill("SIGTERM"); }) };
}

// The service after its restart lets a quiet seat go after this many seconds (its default is 20).
const SeatTimeout = 6;

let Room = "482913";
let Key = "Ab3_-Ab3_-Ab3_-Ab3_-Ab3_-Ab3_-Ab";

// One room request as a desktop game sends it (no Origin), trusting the service's own CA.
function api(port, ca, body, where = "/api") {
  return new Promise((resolve, reject) => {
    const data = where === "/api" ? JSON.stringify(body) : "";
    const req = https.request({ host: "127.0.0.1", servername: "localhost", port, path: where, method: "POST", ca,
                                headers: { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(data) } },
                              (res) => {
                                let text = "";
                                res.on("data", (d) => { text += d; });
                                res.on("end", () => resolve({ status: res.statusCode, body: where === "/api" ? JSON.parse(text || "{}") : text }));
                              });
    req.on("error", reject);
    req.end(data);
  });
}

// A page whose console errors, failed answers and traffic are kept.
async function newPage(browser, { width, height, touch }) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height });
  const seen = { messages: [], errors: [], down: 0, up: 0, headers: new Map() };
  page.on("console", (m) => {
    seen.messages.push(m.text());
    if (m.type() === "error") seen.errors.push(m.text());
  });
  page.on("pageerror", (e) => seen.errors.push(String(e && e.stack || e)));
  page.on("response", async (r) => {
    if (r.status() >= 400) seen.errors.push("HTTP " + r.status() + " " + r.url());
    seen.headers.set(new URL(r.url()).pathname, await r.allHeaders().catch(() => ({})));
  });
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send("Network.enable");
  cdp.on("Network.loadingFinished", (e) => { seen.down += e.encodedDataLength; });
  cdp.on("Network.requestWillBeSentExtraInfo", (e) => {
    seen.up += Object.entries(e.headers || {}).reduce((n, [k, v]) => n + k.length + String(v).length + 4, 0);
  });
  if (touch) await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  return { page, seen, cdp };
}

async function buttons(page) {
  return page.evaluate(() => ["open", "play"].map((id) => {
    const e = document.getElementById(id);
    const r = e.getBoundingClientRect();
    return { id, text: e.textContent, href: e.getAttribute("href"), top: r.top, visible: r.height > 0 };
  }));
}

async function waitFor(seen, text, timeoutMs, from = 0) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (seen.messages.slice(from).some((m) => m.includes(text))) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

const desktop = [process.env.MAVOWING_DESKTOP_GAME, path.join(root, "build/default/app/mavowing"),
                 path.join(root, "build/debug/app/mavowing")].find((p) => p && fs.existsSync(p));

const results = [];
async function check(name, fn) {
  try {
    await fn();
    results.push(true);
    console.log("ok   " + name);
  } catch (e) {
    results.push(false);
    console.log("FAIL " + name + "\n     " + String(e && e.stack || e).split("\n").slice(0, 4).join("\n     "));
  }
}

async function main() {
  assert(fs.existsSync(path.join(dist, "index.html")), "no web build in " + dist + " (scripts/web builds it)");
  assert(desktop, "no desktop game built to host the room (build/default or build/debug; or MAVOWING_DESKTOP_GAME)");
  assert(rooms, "no mavowing-rooms built (build/default or build/debug; or MAVOWING_ROOMS)");
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "mavowing-online-"));
  let service = await startRooms(dataDir);
  const ca = fs.readFileSync(path.join(dataDir, "ca.pem"));
  // The host: a headless desktop game playing a room script (create, share the invite, start
  // once the browser is in and ready, fly).
  const hostHome = fs.mkdtempSync(path.join(os.tmpdir(), "mavowing-online-host-"));
  const script = path.join(hostHome, "host.script");
  const shared = path.join(hostHome, "invite.txt");
  fs.writeFileSync(script, `nick 방장\ncreate paper7\nshare ${shared}\nstart 2\nfly 120\nquit\n`);
  const hostLines = [];
  const hostGame = spawn(desktop, ["--headless", "--quit-after", "300", "-mavo-room-script", script], {
    env: { ...process.env, MAVOWING_HOME: hostHome, XDG_RUNTIME_DIR: hostHome, MAVOWING_ROOM_HOST: "localhost:" + service.port,
           MAVOWING_ROOM_CA: path.join(dataDir, "ca.pem"), SDL_VIDEODRIVER: "offscreen", SDL_AUDIODRIVER: "dummy" },
    stdio: ["ignore", "pipe", "pipe"] });
  for (const stream of [hostGame.stdout, hostGame.stderr]) stream.on("data", (d) => hostLines.push(...String(d).split("\n")));
  let hostEnded = false;
  hostGame.on("exit", () => { hostEnded = true; });
  for (let i = 0; i < 600 && !fs.existsSync(shared); ++i) await new Promise((r) => setTimeout(r, 100));
  const link = /mavowing:\/\/room\/([1-9][0-9]{5})\/([A-Za-z0-9_-]{32})/.exec(fs.existsSync(shared) ? fs.readFileSync(shared, "utf8") : "");
  assert(link, "the host game made no room: " + hostLines.slice(-8).join(" | "));
  Room = link[1];
  Key = link[2];
  const browser = await launchBrowser(["--ignore-certificate-errors-spki-list=" + service.spki]);
  const origin = `https://localhost:${service.port}`;
  const invite = `${origin}/games/mavowing/room/#${Room}.${Key}`;
  const figures = {};
  try {
    await check("the invite page on a phone: the app's button first, the browser game's below it", async () => {
      const { page, seen } = await newPage(browser, { width: 412, height: 915, touch: true });
      await page.goto(invite, { waitUntil: "commit" });
      await page.waitForSelector("#play[href]", { state: "attached", timeout: 20000 });
      const [open, play] = await buttons(page);
      await page.screenshot({ path: path.join(out, "invite-phone.png") });
      assert(open.text === "게임에서 방 열기" && play.text === "브라우저에서 바로 하기", JSON.stringify([open, play]));
      assert(play.href === `/games/mavowing/play/#${Room}.${Key}`, "the browser button leads to " + play.href);
      assert(open.top < play.top, "on a touch screen the app's button comes first: " + JSON.stringify([open, play]));
      const policy = seen.headers.get("/games/mavowing/room/")["content-security-policy"] || "";
      assert(policy.startsWith("default-src 'none'"), "the invite page's policy header: " + policy);
      assert(seen.errors.length === 0, "console errors: " + seen.errors.join(" | "));
      await page.close();
    });

    // One page with a mouse carries the match through the checks below.
    let cold = null;
    let live = null; // { page, seen, cdp, frames, sent }
    const metric = async (name) => {
      const m = await api(service.port, ca, null, "/metrics").catch(() => ({ body: "" }));
      const line = String(m.body).split("\n").find((l) => l.startsWith(name + " "));
      return line ? Number(line.split(" ").pop()) : 0;
    };
    const until = async (page, seen, test, ms, what) => {
      const end = Date.now() + ms;
      while (Date.now() < end) {
        if (await test()) return;
        await page.waitForTimeout(200);
      }
      throw new Error("timed out waiting for " + what + ": " + seen.messages.slice(-6).join(" | "));
    };
    // Waits until the game shows a text (exact, or a RegExp); resolves to what it showed then.
    const untilShown = async (page, seen, text, ms) => {
      let shown = null;
      await until(page, seen, async () => findText(shown = await shownTexts(page), text), ms, "\"" + text + "\" shown");
      return shown;
    };
    const listed = (shown) => (shown ? shown.texts.map((t) => t.text).join(" | ") : "(nothing)");
    // The HUD's top badge in flight: the rank and kills.
    const Rank = /^[1-8]위    \/    [0-9]+ 처치$/;
    const Gold = [0xff / 255, 0xcf / 255, 0x39 / 255, 1];
    const sameColour = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 2e-3);
    const sameBox = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 1);
    // The seat the game keeps while a match runs, read straight from the browser's IndexedDB.
    const storedSeat = (page) => page.evaluate(() => new Promise((resolve) => {
      const open = indexedDB.open("/prefs");
      open.onerror = () => resolve(null);
      open.onsuccess = () => {
        const db = open.result;
        if (!db.objectStoreNames.contains("FILE_DATA")) return resolve(null);
        const get = db.transaction(["FILE_DATA"], "readonly").objectStore("FILE_DATA").get("/prefs/preferences.json");
        get.onerror = () => resolve(null);
        get.onsuccess = () => {
          try {
            const p = JSON.parse(new TextDecoder().decode(get.result.contents));
            resolve({ room: p["Room.Seat.Room"], token: p["Room.Seat.Token"], startKey: p["Room.Seat.StartKey"], round: p["Room.Seat.Round"] });
          } catch (e) {
            resolve(null);
          }
        };
      };
    }));
    // The room as the service answers that seat's own status request.
    const seatStatus = async (seat) =>
      (await api(service.port, ca, { op: "status", room: seat.room, token: seat.token, startKey: seat.startKey, round: seat.round, protocol: 23 })).body;

    await check("with a mouse: the browser button first, the game from the service, the room joined from the invite, a match over the page's WebSocket", async () => {
      const { page, seen, cdp } = await newPage(browser, { width: 1280, height: 720, touch: false });
      await page.goto(invite, { waitUntil: "commit" });
      await page.waitForSelector("#play[href]", { state: "attached", timeout: 20000 });
      const [open, play] = await buttons(page);
      await page.screenshot({ path: path.join(out, "invite-desktop.png") });
      assert(play.top < open.top, "with a mouse the browser game comes first: " + JSON.stringify([open, play]));
      seen.down = 0;
      seen.up = 0;
      const tapped = Date.now();
      await page.click("#play");
      await page.waitForURL(new RegExp("/games/mavowing/play/"));
      assert(await waitFor(seen, "MAVO_MENU_READY", 180000), "the game never drew its menu: " + seen.messages.slice(-5).join(" | "));
      cold = { ms: Date.now() - tapped, down: seen.down, up: seen.up };
      await page.waitForTimeout(3000);
      await page.screenshot({ path: path.join(out, "game-from-invite.png") });
      const address = await page.evaluate(() => window.location.href);
      assert(!address.includes("#"), "the invite is still in the address: " + address);
      // The join panel shows the room; "입장하기" joins through the page's fetch.
      await page.mouse.click(745, 445);
      await page.keyboard.type("paper7", { delay: 30 });
      await page.mouse.click(770, 555);
      let joined = false;
      for (let i = 0; i < 80 && !joined; ++i) {
        await page.waitForTimeout(250);
        joined = (await metric("mavowing_players")) === 2;
      }
      await page.screenshot({ path: path.join(out, "lobby.png") });
      assert(joined, "the browser never took a seat: " + seen.messages.slice(-6).join(" | "));

      // "초대 링크 복사": through the Clipboard API where the browser allows it, else shown to copy by hand.
      const link = `${origin}/games/mavowing/room/#${Room}.${Key}`;
      await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
      await page.mouse.click(580, 555);
      await until(page, seen, async () => (await page.evaluate(() => navigator.clipboard.readText().catch(() => ""))) === link, 5000,
                  "the invite link on the clipboard");
      await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error("refused")); });
      await page.mouse.click(580, 555);
      await until(page, seen, () => page.evaluate(() => {
        const card = document.getElementById("copy-card");
        return !!card && !card.hidden && document.getElementById("copy-text").value;
      }), 5000, "the link shown to copy by hand");
      const shownLink = await page.evaluate(() => document.getElementById("copy-text").value);
      assert(shownLink === link, "the card shows " + shownLink);
      await page.screenshot({ path: path.join(out, "copy-by-hand.png") });
      await page.click("#copy-card button");

      // Ready in the browser; the host starts; the match stream runs over the page's WebSocket.
      await page.mouse.click(880, 555);
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(out, "lobby-ready.png") });
      // The host game starts once the browser is ready.
      const frames = [];
      cdp.on("Network.webSocketFrameReceived", (e) => frames.push({ at: Date.now(), bytes: e.response.payloadData.length }));
      const sent = [];
      cdp.on("Network.webSocketFrameSent", (e) => sent.push({ at: Date.now(), bytes: e.response.payloadData.length }));
      live = { page, seen, cdp, frames, sent };
      await until(page, seen, async () => frames.length > 60 && (await metric('mavowing_moves_total{taken="true"}')) > 10, 30000,
                  "frames in the browser and its moves at the service");
      const t0 = Date.now();
      const f0 = frames.length;
      // Steer from the browser: its moves go out over its stream.
      await page.keyboard.down("ArrowLeft");
      await page.waitForTimeout(2500);
      await page.keyboard.up("ArrowLeft");
      await page.keyboard.down("ArrowRight");
      await page.waitForTimeout(2500);
      await page.keyboard.up("ArrowRight");
      assert(sent.filter((f) => f.at >= t0).length >= 5, "the browser sent no moves while steering");
      figures.match = { framesPerSecond: Number(((frames.length - f0) * 1000 / (Date.now() - t0)).toFixed(1)),
                        frameBytes: Math.round(frames.slice(f0).reduce((n, f) => n + f.bytes, 0) / Math.max(1, frames.length - f0)),
                        movesPerSecond: Number((sent.filter((f) => f.at >= t0).length * 1000 / (Date.now() - t0)).toFixed(1)),
                        movesTaken: await metric('mavowing_moves_total{taken="true"}') };
      await page.screenshot({ path: path.join(out, "match.png") });
      // The HUD in flight: both pilots alive, the rank in the gold top badge.
      const shown = await untilShown(page, seen, Rank, 5000);
      assert(findText(shown, "생존 2"), "the match clock does not read 생존 2: " + listed(shown));
      assert(sameColour(findText(shown, Rank).color, Gold), "the rank badge's colour: " + JSON.stringify(findText(shown, Rank)));

      // Nothing went wrong on the page so far, and it came with the service's headers.
      assert(seen.errors.length === 0, "console errors: " + seen.errors.join(" | "));
      const page0 = seen.headers.get("/games/mavowing/play/");
      for (const [name, value] of [["cross-origin-opener-policy", "same-origin"], ["cross-origin-embedder-policy", "require-corp"],
                                   ["x-content-type-options", "nosniff"], ["referrer-policy", "no-referrer"], ["cache-control", "no-cache"]])
        assert(page0[name] === value, `${name}: ${page0[name]}`);
      const isolated = await page.evaluate(() => window.crossOriginIsolated);
      assert(isolated, "the page is not cross-origin isolated");
      const wasm = [...seen.headers.entries()].find(([p]) => p.endsWith(".wasm"));
      assert(wasm && wasm[1]["content-type"] === "application/wasm" && wasm[1]["content-encoding"] === "gzip",
             "the wasm's headers: " + JSON.stringify(wasm && wasm[1]));
    });

    await check("reloaded mid-match: the seat kept in IndexedDB, the match offered back, the same seat flying on", async () => {
      assert(live, "no match to reload");
      const { page, seen, frames, sent } = live;
      const seat = await storedSeat(page);
      assert(seat && seat.room === Room && /^[A-Za-z0-9_-]{16,64}$/.test(seat.token || "") && Number.isInteger(seat.round),
             "the kept seat in IndexedDB: " + JSON.stringify(seat && { ...seat, token: seat.token ? "(set)" : seat.token }));
      const before = await seatStatus(seat);
      assert(before.phase === "flight" && before.seats.length === 2, "the room before the reload: " + JSON.stringify(before.seats));
      const mine = before.me;
      const m0 = seen.messages.length;
      const reloaded = Date.now();
      await page.reload({ waitUntil: "commit" });
      assert(await waitFor(seen, "MAVO_MENU_READY", 180000, m0), "the reloaded game never drew its menu");
      // The room panel's place offers the match under way; the invite is not joined again.
      let shown = await untilShown(page, seen, "진행 중인 경기로 돌아가기", 10000);
      assert(findText(shown, "생존전이 아직 진행 중입니다") && findText(shown, "방 번호   " + Room),
             "the return offer: " + listed(shown));
      figures.reload = { offerMs: Date.now() - reloaded };
      await page.screenshot({ path: path.join(out, "return-offer.png") });
      const f0 = frames.length;
      const clicked = Date.now();
      await clickText(page, shown, "진행 중인 경기로 돌아가기");
      await until(page, seen, async () => frames.length > f0, 20000, "a frame after going back to the match");
      figures.reload.backMs = Date.now() - clicked;
      await until(page, seen, async () => frames.length > f0 + 30, 20000, "frames after going back to the match");
      shown = await untilShown(page, seen, Rank, 5000);
      assert(findText(shown, "생존 2") && !findText(shown, "진행 중인 경기로 돌아가기"), "the HUD after going back: " + listed(shown));
      // The service: the same seat flies, no second seat was taken, both streams are open again.
      const after = await seatStatus(seat);
      const flying = after.seats && after.seats.find((s) => s.seat === mine);
      assert(after.phase === "flight" && after.me === mine && after.seats.length === 2 && flying && flying.alive && !flying.left,
             `the room after going back: me ${after.me} (was ${mine}), seats ${JSON.stringify(after.seats)}`);
      assert((await metric("mavowing_players")) === 2 && (await metric("mavowing_streams")) === 2,
             "players and streams after going back: " + (await metric("mavowing_players")) + ", " + (await metric("mavowing_streams")));
      const kept = await storedSeat(page);
      assert(kept && kept.token === seat.token && kept.room === seat.room, "the kept seat changed on going back");
      // It plays on: its moves reach the service again.
      const taken = await metric('mavowing_moves_total{taken="true"}');
      const s0 = sent.length;
      await page.keyboard.down("ArrowLeft");
      await page.waitForTimeout(1500);
      await page.keyboard.up("ArrowLeft");
      assert(sent.length - s0 >= 3 && (await metric('mavowing_moves_total{taken="true"}')) > taken,
             `moves after going back: ${sent.length - s0} sent, taken ${taken} before`);
      await page.screenshot({ path: path.join(out, "match-after-reload.png") });
      assert(seen.errors.length === 0, "console errors: " + seen.errors.join(" | "));
    });

    await check("the service killed and restarted mid-match: \"연결 복구 중\" in the gold top badge, then gone as the match goes on", async () => {
      assert(live, "no match under way");
      const { page, seen, frames } = live;
      const flying = await untilShown(page, seen, Rank, 5000);
      const rank = findText(flying, Rank);
      await service.stop();
      const m0 = seen.messages.length;
      // The notice shows once frames have stopped for 2 s, in the rank's place.
      const shown = await untilShown(page, seen, "연결 복구 중", 10000);
      await page.screenshot({ path: path.join(out, "connection-notice.png") });
      const notice = findText(shown, "연결 복구 중");
      assert(sameBox(notice.box, rank.box) && notice.size === rank.size,
             "the notice is not in the top badge: " + JSON.stringify(notice) + " against the rank's " + JSON.stringify(rank));
      const middle = notice.box[0] + notice.box[2] / 2;
      assert(Math.abs(middle - shown.width / 2) <= 1 && notice.box[1] + notice.box[3] < shown.height * 0.15,
             "the notice is not centred at the top: " + JSON.stringify(notice.box) + " on " + shown.width + "x" + shown.height);
      assert(sameColour(notice.color, Gold), "the notice's colour: " + JSON.stringify(notice.color));
      assert(!findText(shown, Rank), "the rank shows beside the notice: " + listed(shown));
      // Back with a short seat time-out, for the closed tab below.
      service = await startRooms(dataDir, service.port, ["--seatTimeout", String(SeatTimeout)]);
      const f1 = frames.length;
      await until(page, seen, async () => frames.length > f1 + 30, 30000, "frames after the service came back");
      figures.match.reconnectedFrames = frames.length - f1;
      console.log("  during the outage: " + seen.messages.slice(m0).filter((m) => /Room|wire|stream/i.test(m)).slice(0, 6).join(" | "));
      const back = await untilShown(page, seen, Rank, 5000);
      assert(!findText(back, "연결 복구 중") && sameBox(findText(back, Rank).box, rank.box), "after the restart: " + listed(back));
      const f2 = frames.length;
      await page.waitForTimeout(1000);
      assert(frames.length - f2 >= 10, "frames stopped again after the restart: " + (frames.length - f2) + " in 1 s");
      await page.screenshot({ path: path.join(out, "match-after-restart.png") });
    });

    await check("the browser leaves: the room goes on; the seat waits its time-out, then is let go", async () => {
      assert(live, "no match under way");
      const { page, seen } = live;
      // Again with the files cached: the page revalidated, the hashed files from the cache.
      seen.messages.length = 0;
      seen.down = 0;
      seen.up = 0;
      await page.goto(invite, { waitUntil: "commit" });
      const left = Date.now();
      // The browser has left the match (its page went to the invite again); the room goes on with
      // the host's stream, and the browser's seat stays for now.
      const flying = await metric('mavowing_rooms{phase="flight"}');
      const streams = await metric("mavowing_streams");
      const players = await metric("mavowing_players");
      assert(flying === 1 && streams >= 1 && players === 2 && !hostEnded,
             `the room did not go on: flight rooms ${flying}, streams ${streams}, players ${players}, host ended ${hostEnded}`);
      // From now on, when does the service let the quiet seat go?
      let freed = 0;
      let watching = true;
      const watcher = (async () => {
        while (watching && !freed) {
          if ((await metric("mavowing_players")) === 1) freed = Date.now();
          else await new Promise((r) => setTimeout(r, 250));
        }
      })();
      await page.waitForSelector("#play[href]", { state: "attached", timeout: 20000 });
      const again = Date.now();
      await page.click("#play");
      assert(await waitFor(seen, "MAVO_MENU_READY", 180000), "the cached game never drew its menu");
      figures.cached = { ms: Date.now() - again, down: seen.down, up: seen.up };
      figures.cold = cold;
      // The tab is closed for good: after the seat time-out the service lets the seat go (not
      // before), and the host's room goes on, now to its result.
      await page.close();
      while (!freed && Date.now() - left < (SeatTimeout + 6) * 1000) await new Promise((r) => setTimeout(r, 100));
      watching = false;
      await watcher;
      assert(freed, `the seat was still held ${SeatTimeout + 6} s after the browser left`);
      figures.seatFreedAfterMs = freed - left;
      // Its last move went out at most a frame or two before the page left.
      assert(freed - left >= (SeatTimeout - 2) * 1000, `the seat was let go ${freed - left} ms after the browser left, before its time-out`);
      let rooms = 0;
      for (const phase of ["lobby", "countdown", "flight", "result"]) rooms += await metric(`mavowing_rooms{phase="${phase}"}`);
      assert(!hostEnded && rooms === 1, `the host's room did not go on: ${rooms} rooms, host ended ${hostEnded}`);
    });
  } finally {
    hostGame.kill("SIGTERM");
    await browser.close();
    await service.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(hostHome, { recursive: true, force: true });
  }
  console.log("figures: " + JSON.stringify(figures));
  fs.writeFileSync(path.join(out, "figures.json"), JSON.stringify(figures, null, 2) + "\n");
  const passed = results.filter(Boolean).length;
  console.log(`${passed} passed, ${results.length - passed} failed`);
  process.exit(passed === results.length ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
