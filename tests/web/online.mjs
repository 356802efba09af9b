// The browser game online, served by the real room service: mavowing-rooms runs on a free loopback
// port with its own private CA and the web build as its web folder; headless Chromium trusts the
// served certificate's key for the run only (--ignore-certificate-errors-spki-list). A host made
// here through the room API (as a desktop game asks, with no Origin) creates a room and keeps
// polling. Checks: the invite page's two buttons (order by pointer, where each leads); a click on
// "브라우저에서 바로 하기" bringing the game up from the service, cross-origin isolated, with no
// console error and the service's headers; the join panel filled in from the invite and the
// address cleaned; the seat taken (fetch); the invite copied through the Clipboard API and, when
// refused, shown to copy by hand; ready, the host's start, frames over the page's WebSocket and
// the browser's moves counted at the service; the service killed and restarted mid-match and the
// stream coming back; the room going on after the browser leaves. Pictures and figures (tap to
// the game's first menu frame cold and cached, bytes each way, frames a second in the match) go
// to build/web/online/.
// The service is MAVOWING_ROOMS, else build/default's or build/debug's mavowing-rooms; the build is
// MAVOWING_WEB_DIST, else build/web/dist. Ends with "N passed, N failed"; exits non-zero on a failure.
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { launchBrowser, root } from "./game.mjs";

const dist = process.env.MAVOWING_WEB_DIST || path.join(root, "build/web/dist");
const rooms = [process.env.MAVOWING_ROOMS, path.join(root, "build/default/src/server/mavowing-rooms"),
               path.join(root, "build/debug/src/server/mavowing-rooms")].find((p) => p && fs.existsSync(p));
const out = path.join(root, "build/web/online");
fs.mkdirSync(out, { recursive: true });

function assert(condition, message) { if (!condition) throw new Error(message); }

// Starts the service; resolves to { port, spki, stop }.
async function startRooms(dataDir, listenPort = 0) {
  const service = spawn(rooms, ["--listen", "127.0.0.1:" + listenPort, "--data", dataDir, "--webFolder", dist, "--passwordCost", "10"],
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

async function waitFor(seen, text, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (seen.messages.some((m) => m.includes(text))) return true;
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

    let cold = null;
    await check("with a mouse: the browser button first, the game from the service, the room joined from the invite, a match over the page's WebSocket through a restart of the service", async () => {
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
      const metric = async (name) => {
        const m = await api(service.port, ca, null, "/metrics").catch(() => ({ body: "" }));
        const line = String(m.body).split("\n").find((l) => l.startsWith(name + " "));
        return line ? Number(line.split(" ").pop()) : 0;
      };
      let joined = false;
      for (let i = 0; i < 80 && !joined; ++i) {
        await page.waitForTimeout(250);
        joined = (await metric("mavowing_players")) === 2;
      }
      await page.screenshot({ path: path.join(out, "lobby.png") });
      assert(joined, "the browser never took a seat: " + seen.messages.slice(-6).join(" | "));

      const until = async (test, ms, what) => {
        const end = Date.now() + ms;
        while (Date.now() < end) {
          if (await test()) return;
          await page.waitForTimeout(200);
        }
        throw new Error("timed out waiting for " + what + ": " + seen.messages.slice(-6).join(" | "));
      };
      // "초대 링크 복사": through the Clipboard API where the browser allows it, else shown to copy by hand.
      const link = `${origin}/games/mavowing/room/#${Room}.${Key}`;
      await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
      await page.mouse.click(580, 555);
      await until(async () => (await page.evaluate(() => navigator.clipboard.readText().catch(() => ""))) === link, 5000,
                  "the invite link on the clipboard");
      await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error("refused")); });
      await page.mouse.click(580, 555);
      await until(() => page.evaluate(() => {
        const card = document.getElementById("copy-card");
        return !!card && !card.hidden && document.getElementById("copy-text").value;
      }), 5000, "the link shown to copy by hand");
      const shown = await page.evaluate(() => document.getElementById("copy-text").value);
      assert(shown === link, "the card shows " + shown);
      await page.screenshot({ path: path.join(out, "copy-by-hand.png") });
      await page.click("#copy-card button");

      // Ready in the browser; the host starts; the match stream runs over the page's WebSocket.
      await page.mouse.click(880, 555);
      await page.waitForTimeout(300);
      await page.screenshot({ path: path.join(out, "lobby-ready.png") });
      // The host game starts once the browser is ready.
      const frames = [];
      cdp.on("Network.webSocketFrameReceived", (e) => frames.push({ at: Date.now(), bytes: e.response.payloadData.length }));
      const sentFrames = [];
      cdp.on("Network.webSocketFrameSent", (e) => sentFrames.push({ at: Date.now(), bytes: e.response.payloadData.length }));
      await until(async () => frames.length > 60 && (await metric('mavowing_moves_total{taken="true"}')) > 10, 30000,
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
      assert(sentFrames.filter((f) => f.at >= t0).length >= 5, "the browser sent no moves while steering");
      figures.match = { framesPerSecond: Number(((frames.length - f0) * 1000 / (Date.now() - t0)).toFixed(1)),
                        frameBytes: Math.round(frames.slice(f0).reduce((n, f) => n + f.bytes, 0) / Math.max(1, frames.length - f0)),
                        movesPerSecond: Number((sentFrames.filter((f) => f.at >= t0).length * 1000 / (Date.now() - t0)).toFixed(1)),
                        movesTaken: await metric('mavowing_moves_total{taken="true"}') };
      await page.screenshot({ path: path.join(out, "match.png") });

      // The service goes down mid-match and comes back on the same port: the notice, then frames again.
      const errorsBefore = seen.errors.slice();
      await service.stop();
      const m0 = seen.messages.length;
      await page.waitForTimeout(3500); // the notice shows once frames have stopped for 2 s
      await page.screenshot({ path: path.join(out, "connection-notice.png") });
      service = await startRooms(dataDir, service.port);
      const f1 = frames.length;
      await until(() => frames.length > f1 + 30, 30000, "frames after the service came back");
      figures.match.reconnectedFrames = frames.length - f1;
      console.log("  during the outage: " + seen.messages.slice(m0).filter((m) => /Room|wire|stream/i.test(m)).slice(0, 6).join(" | "));
      await page.screenshot({ path: path.join(out, "match-after-restart.png") });
      // Up to the outage nothing went wrong on the page (during it, the browser reports the
      // refused connections itself).
      assert(errorsBefore.length === 0, "console errors: " + errorsBefore.join(" | "));
      const page0 = seen.headers.get("/games/mavowing/play/");
      for (const [name, value] of [["cross-origin-opener-policy", "same-origin"], ["cross-origin-embedder-policy", "require-corp"],
                                   ["x-content-type-options", "nosniff"], ["referrer-policy", "no-referrer"], ["cache-control", "no-cache"]])
        assert(page0[name] === value, `${name}: ${page0[name]}`);
      const isolated = await page.evaluate(() => window.crossOriginIsolated);
      assert(isolated, "the page is not cross-origin isolated");
      const wasm = [...seen.headers.entries()].find(([p]) => p.endsWith(".wasm"));
      assert(wasm && wasm[1]["content-type"] === "application/wasm" && wasm[1]["content-encoding"] === "gzip",
             "the wasm's headers: " + JSON.stringify(wasm && wasm[1]));

      // Again with the files cached: the page revalidated, the hashed files from the cache.
      seen.messages.length = 0;
      seen.down = 0;
      seen.up = 0;
      await page.goto(invite, { waitUntil: "commit" });
      await page.waitForSelector("#play[href]", { state: "attached", timeout: 20000 });
      const again = Date.now();
      await page.click("#play");
      assert(await waitFor(seen, "MAVO_MENU_READY", 180000), "the cached game never drew its menu");
      figures.cached = { ms: Date.now() - again, down: seen.down, up: seen.up };
      figures.cold = cold;
      // The browser has left the match (its page went to the invite again); the room goes on with
      // the host's stream.
      await page.waitForTimeout(1000);
      const flying = await metric('mavowing_rooms{phase="flight"}');
      const streams = await metric("mavowing_streams");
      assert(flying === 1 && streams >= 1 && !hostEnded,
             `the room did not go on: flight rooms ${flying}, streams ${streams}, host ended ${hostEnded}`);
      await page.close();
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
