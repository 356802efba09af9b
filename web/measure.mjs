// Figures of the browser game, beside the desktop game in the same run: the download as served
// (gzip), the time from navigation to the hangar's first frame, and the flight frame (the course
// preview, which flies itself) in Chromium's software WebGL and in the desktop game on llvmpipe,
// at 1280x720 and 915x412, both at medium quality. Prints a table; MAVOWING_DESKTOP_GAME names the
// desktop game (else build/default/app/mavowing). Run through `scripts/web measure`.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchBrowser, openGame, root, serve, waitForLine } from "../tests/web/game.mjs";

const dist = path.join(root, "build/web/dist");
const files = JSON.parse(fs.readFileSync(path.join(dist, "files.json"), "utf8"));
const gz = (name) => fs.statSync(path.join(dist, name + ".gz")).size;

console.log("download, gzip as served:");
let total = gz("index.html");
for (const [kind, f] of Object.entries(files)) {
  total += gz(f.name);
  console.log(`  ${kind.padEnd(8)} ${f.name.padEnd(34)} ${(f.size / 1024).toFixed(0).padStart(6)} KiB, ${(gz(f.name) / 1024).toFixed(0).padStart(5)} KiB gzip`);
}
console.log(`  all (with the page)                          ${(total / 1024).toFixed(0).padStart(12)} KiB gzip`);

// Frames of the preview, counted by the page's animation frames (one game frame each).
const Hz = 60, From = 360, To = 480; // the preview launches at 4.5 s (frame 270); frames 360..480 fly
const CountFrames = () => {
  window.__frames = 0;
  window.__marks = {};
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((t) => {
    window.__frames++;
    window.__marks[window.__frames] = performance.now();
    cb(t);
  });
  const log = console.log.bind(console);
  console.log = (...args) => {
    if (String(args[0]) === "MAVO_MENU_READY" && !window.__menuAt) window.__menuAt = performance.now();
    log(...args);
  };
};

const server = await serve(dist);
const browser = await launchBrowser();
const rows = [];
try {
  // Start-up in real time at 1280x720.
  {
    const game = await openGame(browser, server.port, "?seed=7", { width: 1280, height: 720, route: (p) => p.addInitScript(CountFrames) });
    await waitForLine(game, /^MAVO_MENU_READY$/, 180000);
    await game.page.waitForTimeout(300);
    const menuAt = await game.page.evaluate(() => window.__menuAt);
    console.log(`navigation to the hangar's first frame (1280x720): ${(menuAt / 1000).toFixed(2)} s`);
    await game.page.close();
  }
  for (const [w, h] of [[1280, 720], [915, 412]]) {
    const game = await openGame(browser, server.port, `?seed=7&fixedStep=${Hz}&quality=medium&preview=1`,
                                { width: w, height: h, route: (p) => p.addInitScript(CountFrames) });
    await game.page.waitForFunction((n) => window.__frames >= n, To, { timeout: 900000, polling: 500 });
    const ms = await game.page.evaluate(([a, b]) => (window.__marks[b] - window.__marks[a]) / (b - a), [From, To]);
    await game.page.close();

    const desktop = process.env.MAVOWING_DESKTOP_GAME || path.join(root, "build/default/app/mavowing");
    const home = fs.mkdtempSync(path.join(os.tmpdir(), "mavowing-measure-"));
    const timeTo = (frames) => {
      const started = process.hrtime.bigint();
      const r = spawnSync(desktop, ["--size", `${w}x${h}`, "--fixed-step", String(Hz), "--seed", "7", "--quality", "medium",
                                    "-mavo-course-preview", "--quit-after", String(frames / Hz)],
                          { env: { ...process.env, SDL_VIDEODRIVER: "offscreen", MAVOWING_HOME: home }, encoding: "utf8" });
      if (r.status !== 0) throw new Error("the desktop game failed: " + (r.stderr || "").slice(-300));
      return Number(process.hrtime.bigint() - started) / 1e6;
    };
    const deskMs = (timeTo(To) - timeTo(From)) / (To - From);
    fs.rmSync(home, { recursive: true, force: true });
    rows.push([`${w}x${h}`, ms, deskMs]);
  }
} finally {
  await browser.close();
  server.stop();
}
console.log("flight frame (course preview, medium quality), ms per frame:");
console.log("  size       Chromium software WebGL   desktop llvmpipe");
for (const [size, web, desk] of rows)
  console.log(`  ${size.padEnd(10)} ${web.toFixed(1).padStart(10)}                ${desk.toFixed(1).padStart(10)}`);
