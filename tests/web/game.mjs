// Starts the page server and Chromium for the browser checks, and opens the game in a page.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

function findChromium() {
  if (process.env.MAVOWING_CHROMIUM) return process.env.MAVOWING_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no chromium on PATH (set MAVOWING_CHROMIUM)");
}

// Serves a folder on a free loopback port; resolves to { port, stop }.
export async function serve(folder) {
  const server = spawn("/usr/bin/python3", [path.join(root, "web/serve.py"), folder, "0"], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    server.on("exit", (code) => reject(new Error("the page server stopped (" + code + ")")));
    server.stdout.on("data", (d) => {
      const m = /serving (\d+)/.exec(String(d));
      if (m) resolve(Number(m[1]));
    });
  });
  return { port, stop: () => server.kill() };
}

export async function launchBrowser(extraArgs = []) {
  const args = ["--headless=new", "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run", "--disable-quic", "--use-gl=angle", "--use-angle=swiftshader",
                "--enable-unsafe-swiftshader", "--autoplay-policy=user-gesture-required", ...extraArgs];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "mavowing-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: findChromium(), headless: true, args, viewport: null, ignoreDefaultArgs: ["--headless"] });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// A page of the game at `query` with its console collected. `messages` holds every console line;
// `errors` every console error and page error.
// With `untouched`, the page is opened by a script of a blank page, so that it starts without the
// user activation a navigation from the driver would hand it (as a player's page starts).
export async function openGame(browser, port, query, { width = 1280, height = 720, touch = false, route, untouched = false } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height });
  const seen = { messages: [], errors: [] };
  page.on("console", (m) => {
    seen.messages.push(m.text());
    if (m.type() === "error") seen.errors.push(m.text());
  });
  page.on("response", (r) => { if (r.status() >= 400) seen.errors.push("HTTP " + r.status() + " " + r.url()); });
  page.on("pageerror", (e) => seen.errors.push(String(e && e.stack || e)));
  if (route) await route(page);
  if (touch) {
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
    page.cdp = cdp;
  }
  const address = `http://127.0.0.1:${port}/${query}`;
  if (untouched) {
    await page.goto("data:text/html,<link rel=icon href=data:,>");
    await Promise.all([page.waitForURL(address), page.evaluate((a) => { window.location.href = a; }, address)]);
  } else {
    await page.goto(address);
  }
  return { page, seen };
}

// Waits until a console line matches `pattern`; returns it.
export async function waitForLine(game, pattern, timeoutMs) {
  const start = Date.now();
  for (;;) {
    const line = game.seen.messages.find((m) => pattern.test(m));
    if (line) return line;
    if (game.seen.errors.length) throw new Error("page error: " + game.seen.errors.join(" | "));
    if (Date.now() - start > timeoutMs) throw new Error("no line matching " + pattern + " in " + timeoutMs / 1000 + " s");
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A file of the game's file system, once it exists.
export async function readGameFile(page, file, timeoutMs = 180000) {
  await page.waitForFunction((f) => {
    try { return window.Module && Module.FS && Module.FS.analyzePath(f).exists; } catch (e) { return false; }
  }, file, { timeout: timeoutMs, polling: 200 });
  const b64 = await page.evaluate((f) => {
    const d = Module.FS.readFile(f);
    let s = "";
    for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
    return btoa(s);
  }, file);
  return Buffer.from(b64, "base64");
}

// A finger down at (x, y) CSS pixels, held a moment, and up.
export async function tapTouch(page, x, y) {
  const cdp = page.cdp;
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y, id: 1 }] });
  await page.waitForTimeout(250);
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

// What the game's last repaint showed (it draws into a WebGL canvas, so its texts are not in the
// page): { width, height, texts: [{ text, box: [x, y, w, h], size, bold, color: [r, g, b, a] }] },
// boxes in the game's screen pixels from the top left. Null before the game runs.
export async function shownTexts(page) {
  const json = await page.evaluate(() => {
    const m = window.Module;
    return m && m._mavowing_shown_texts && m.UTF8ToString ? m.UTF8ToString(m._mavowing_shown_texts()) : null;
  }).catch(() => null); // the page may be between documents
  return json ? JSON.parse(json) : null;
}

// The first shown text that reads `text` exactly (or matches it, for a RegExp); null if none.
export function findText(shown, text) {
  if (!shown) return null;
  return shown.texts.find((t) => (text instanceof RegExp ? text.test(t.text) : t.text === text)) || null;
}

// Clicks the middle of a shown text's box, in the page's CSS pixels.
export async function clickText(page, shown, text) {
  const t = findText(shown, text);
  if (!t) throw new Error("no \"" + text + "\" shown to click: " + shown.texts.map((x) => x.text).join(" | "));
  const r = await page.evaluate(() => {
    const b = document.getElementById("canvas").getBoundingClientRect();
    return { x: b.left, y: b.top, w: b.width };
  });
  const k = r.w / shown.width;
  await page.mouse.click(r.x + (t.box[0] + t.box[2] / 2) * k, r.y + (t.box[1] + t.box[3] / 2) * k);
}
