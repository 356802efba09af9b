// The browser game's checks in headless Chromium (software WebGL): the page and its loading card,
// the hangar beside the desktop game's, a match flown with keys and a touch tap to its results,
// the nickname across a reload, sound after a gesture, a hidden page pausing a flying run, the
// canvas at the device pixel ratio, and a clear message for a bad data file.
// Serves build/web/dist; the desktop game for the hangar picture is MAVOWING_DESKTOP_GAME, else
// build/default/app/mavowing, else build/debug/app/mavowing. Pictures go to build/web/web-tests/.
// Ends with "N passed, N failed"; exits non-zero on any failure.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, openGame, readGameFile, root, serve, tapTouch, waitForLine } from "./game.mjs";
import { comparePictures, decodePng, meanColour } from "./png.mjs";

const dist = path.join(root, "build/web/dist");
const out = path.join(root, "build/web/web-tests");
fs.mkdirSync(out, { recursive: true });
const only = process.argv[2] ? new RegExp(process.argv[2]) : null;

const checks = [];
function check(name, fn) { checks.push({ name, fn }); }
function assert(condition, message) { if (!condition) throw new Error(message); }

// ---- the page, its loading card and the hangar --------------------------------------------------
// The frames on the way are run but drawn only one in ten, on both sides, so a slow software
// renderer gets there soon; the compared frame itself is drawn.
const HangarSeconds = 5; // game time of the compared frame, at 60 steps a second
const HangarDrawEvery = 10;
const HangarQuery = `?seed=7&fixedStep=60&quality=medium&drawEvery=${HangarDrawEvery}&screenshot=/tmp/hangar.png@${HangarSeconds}`;

function desktopGame() {
  for (const p of [process.env.MAVOWING_DESKTOP_GAME, path.join(root, "build/default/app/mavowing"),
                   path.join(root, "build/debug/app/mavowing")])
    if (p && fs.existsSync(p)) return p;
  return null;
}

check("the page loads without an error, shows its loading card with progress, then the hangar as the desktop draws it", async (browser, port) => {
  // Every width the loading bar takes, from the page's first moment.
  const recordBar = (page) => page.addInitScript(() => {
    window.__bar = [];
    document.addEventListener("DOMContentLoaded", () => {
      const fill = document.getElementById("loading-fill");
      new MutationObserver(() => window.__bar.push(fill.style.width)).observe(fill, { attributes: true });
    });
  });
  // The data file is held back a moment, as a slow network would, so the card can be seen at work.
  const slowData = async (page) => {
    await recordBar(page);
    await page.route(/\.data$/, async (r) => {
      await new Promise((resolve) => setTimeout(resolve, 2500));
      await r.continue();
    });
  };
  const game = await openGame(browser, port, HangarQuery, { width: 1280, height: 720, route: slowData });
  const { page } = game;
  await page.waitForFunction(() => window.__bar.length > 0, null, { timeout: 20000 });
  await page.screenshot({ path: path.join(out, "loading.png") });
  const card = await page.evaluate(() => {
    const l = document.getElementById("loading");
    return { shown: getComputedStyle(l).display !== "none", text: document.getElementById("loading-caption").textContent };
  });
  assert(card.shown && card.text === "비행 준비 중", "no loading card: " + JSON.stringify(card));
  await page.waitForFunction(() => window.__bar.some((w) => parseFloat(w) >= 100), null, { timeout: 60000 }).catch(async (e) => {
    throw new Error("the bar never filled: " + JSON.stringify(await page.evaluate(() => [window.__bar.slice(-5), document.getElementById("stopped-text").textContent])));
  });
  const widths = await page.evaluate(() => window.__bar);
  const values = widths.map((w) => parseFloat(w) || 0);
  assert(values.some((v) => v > 0 && v < 100), "the bar never showed a part: " + widths.join(" "));
  assert(values.every((v, i) => i === 0 || v >= values[i - 1]), "the bar went back: " + widths.join(" "));

  const png = await readGameFile(page, "/tmp/hangar.png");
  fs.writeFileSync(path.join(out, "hangar-web.png"), png);
  const hidden = await page.evaluate(() => getComputedStyle(document.getElementById("loading")).display === "none");
  assert(hidden, "the loading card still covers the game after its first frame");
  assert(game.seen.messages.some((m) => m === "MAVO_MENU_READY"), "no MAVO_MENU_READY");
  assert(game.seen.errors.length === 0, "console errors: " + game.seen.errors.join(" | "));

  const desktop = desktopGame();
  assert(desktop, "no desktop game built to compare the hangar with");
  const deskPng = path.join(out, "hangar-desktop.png");
  const run = spawnSync(desktop, ["--size", "1280x720", "--fixed-step", "60", "--seed", "7", "--quality", "medium",
                                  "--draw-every", String(HangarDrawEvery), "--screenshot", `${deskPng}@${HangarSeconds}`, "--quit-after", String(HangarSeconds + 0.05)],
                        { env: { ...process.env, SDL_VIDEODRIVER: "offscreen", SDL_AUDIODRIVER: "dummy",
                                 // A sanitizer build of the game: the GL driver's own leaks are known.
                                 LSAN_OPTIONS: process.env.LSAN_OPTIONS ||
                                   `suppressions=${path.join(root, "sanitizers/lsan.supp")}:print_suppressions=0`,
                                 MAVOWING_HOME: fs.mkdtempSync(path.join(out, "desk-home-")) }, encoding: "utf8", timeout: 600000 });
  assert(run.status === 0 && fs.existsSync(deskPng), "the desktop game did not write its hangar: " + (run.stderr || "").slice(-400));
  const c = comparePictures(decodePng(png), decodePng(fs.readFileSync(deskPng)));
  console.log(`  hangar, browser against desktop: mean channel difference ${c.mean.toFixed(3)}, ` +
              `largest 16x16 block ${c.largest.toFixed(1)} at ${c.where}`);
  // Looked at: the same hangar; what differs is the two rasterisers' edges and the thin sails and
  // reeds (mean 1.0, block 47 at the windmill on this frame).
  assert(c.mean < 2.5, "the browser's hangar differs from the desktop's: mean " + c.mean.toFixed(3));
  assert(c.largest < 90, "a part of the browser's hangar differs from the desktop's: block " + c.largest.toFixed(1));
  await page.close();
});

// ---- a match: keys start and fly it; a touch tap paints, and the fixed step reaches the results ----
// The hangar's start button and the countdown's plate on a 640x360 screen.
const Small = { width: 640, height: 360 };
const StartButton = { x: 120, y: 230 };

check("keys start a match from the hangar and fly it", async (browser, port) => {
  const game = await openGame(browser, port, "?seed=7&fixedStep=9&quality=low", Small);
  const { page } = game;
  await waitForLine(game, /^MAVO_MENU_READY$/, 180000);
  await page.waitForTimeout(1000);
  const shoot = async (name) => {
    await page.screenshot({ path: path.join(out, name) });
    return decodePng(fs.readFileSync(path.join(out, name)));
  };
  const hangar = await shoot("keys-hangar.png");
  await page.keyboard.press("Enter", { delay: 300 }); // held a few frames, as a finger does
  await page.waitForTimeout(1500);
  const countdown = await shoot("keys-countdown.png");
  // The hangar's yellow start button is gone from the left: the match's pit is there now.
  const [r, g, b] = meanColour(hangar, 60, 215, 180, 245), [r2, g2, b2] = meanColour(countdown, 60, 215, 180, 245);
  assert(r > 200 && g > 160 && b < 120, `no start button in the hangar picture: ${[r, g, b].map(Math.round)}`);
  assert(!(r2 > 200 && g2 > 160 && b2 < 120), "Return did not start the match: the hangar is still shown");
  // Past the countdown, a climbing left turn on the arrow keys swings the view round.
  await page.waitForTimeout(3000);
  const level = await shoot("keys-flying.png");
  await page.keyboard.down("ArrowLeft");
  await page.keyboard.down("ArrowUp");
  await page.waitForTimeout(3000);
  const turned = await shoot("keys-turned.png");
  await page.keyboard.up("ArrowUp");
  await page.keyboard.up("ArrowLeft");
  const c = comparePictures(level, turned);
  console.log(`  the turn changed the view by a mean channel difference of ${c.mean.toFixed(1)}`);
  assert(c.mean > 12, "the arrow keys did not turn the glider: mean difference " + c.mean.toFixed(1));
  assert(game.seen.errors.length === 0, "console errors: " + game.seen.errors.join(" | "));
  await page.close();
});

check("touch taps start a match and paint, and the match reaches its results", async (browser, port) => {
  const { width, height } = Small;
  // The match's 300 s are run at 9 steps a second, one frame in 30 drawn, so a software renderer
  // gets to the results in a few minutes.
  const game = await openGame(browser, port, "?seed=7&fixedStep=9&quality=low&touch=1&drawEvery=30", { ...Small, touch: true });
  const { page } = game;
  await waitForLine(game, /^MAVO_MENU_READY$/, 180000);
  await page.waitForTimeout(1000);
  await tapTouch(page, StartButton.x, StartButton.y);
  await page.waitForTimeout(4000); // the countdown
  // The paint button of the phone's layout: 158 x 96 units from the canvas's bottom right, the
  // canvas being 780 x 370 units scaled into the screen.
  const scale = Math.min(width / 780, height / 370);
  const px = (width / scale - 158) * scale, py = (height / scale - 96) * scale;
  for (let i = 0; i < 4; i++) {
    await tapTouch(page, px, py);
    await page.waitForTimeout(700);
  }
  await page.screenshot({ path: path.join(out, "touch-painted.png") });
  const over = await waitForLine(game, /^MAVO_MATCH_OVER /, 1200000);
  console.log("  " + over);
  await page.waitForTimeout(1500);
  await page.screenshot({ path: path.join(out, "touch-results.png") });
  const shots = Number(/shots=(\d+)/.exec(over)[1]);
  assert(shots >= 1, "the taps on the paint button painted nothing: " + over);
  // The results card stands in the middle of the screen: a light paper there.
  const results = decodePng(fs.readFileSync(path.join(out, "touch-results.png")));
  const [r, g, b] = meanColour(results, Math.round(width * 0.4), Math.round(height * 0.3), Math.round(width * 0.6), Math.round(height * 0.4));
  assert(r > 200 && g > 200 && b > 190, `no results card in the middle: mean colour ${[r, g, b].map(Math.round)}`);
  assert(game.seen.errors.length === 0, "console errors: " + game.seen.errors.join(" | "));
  await page.close();
});

// ---- the nickname across a reload -----------------------------------------------------------------
check("a nickname set in the settings card survives a reload", async (browser, port) => {
  const game = await openGame(browser, port, "?seed=7&quality=low");
  const { page } = game;
  await waitForLine(game, /^MAVO_MENU_READY$/, 180000);
  await page.waitForTimeout(800);
  const field = { x: 250, y: 272, w: 300, h: 58 }; // the nickname field of the settings card
  const shotOfField = async (name) => {
    await page.screenshot({ path: path.join(out, name), clip: { x: field.x, y: field.y, width: field.w, height: field.h } });
    return decodePng(fs.readFileSync(path.join(out, name)));
  };
  await page.mouse.click(1131, 121); // 조종사 설정
  await page.waitForTimeout(1200);
  const before = await shotOfField("nickname-before.png");
  await page.mouse.click(field.x + field.w / 2, field.y + field.h / 2);
  await page.waitForTimeout(300);
  // One key a few frames apart, as a person types (the game reads each press in its own frame).
  await page.keyboard.press("End");
  for (let i = 0; i < 6; i++) await page.keyboard.press("Backspace", { delay: 80 });
  await page.keyboard.type("Pilot7", { delay: 120 });
  await page.waitForTimeout(600);
  const typed = await shotOfField("nickname-typed.png");
  await page.mouse.click(640, 535); // 저장
  await page.waitForTimeout(1500);
  assert(comparePictures(before, typed).mean > 3, "typing did not change the nickname field");

  await page.reload();
  game.seen.messages.length = 0;
  await waitForLine(game, /^MAVO_MENU_READY$/, 180000);
  const prefs = JSON.parse((await readGameFile(page, "/prefs/preferences.json")).toString("utf8"));
  assert(prefs["Pilot.Name"] === "Pilot7", "after the reload the store holds " + JSON.stringify(prefs["Pilot.Name"]));
  await page.waitForTimeout(800);
  await page.mouse.click(1131, 121);
  await page.waitForTimeout(1200);
  const after = await shotOfField("nickname-after-reload.png");
  await page.screenshot({ path: path.join(out, "settings-after-reload.png") });
  const same = comparePictures(typed, after).mean, old = comparePictures(before, after).mean;
  assert(same < old / 3, `the field after the reload does not show the typed name (diff ${same.toFixed(2)} to it, ${old.toFixed(2)} to the old)`);
  assert(game.seen.errors.length === 0, "console errors: " + game.seen.errors.join(" | "));
  await page.close();
});

// ---- sound after a gesture --------------------------------------------------------------------------
// The test page puts an analyser between every connection to the output and the output itself.
const ProbeScript = `(() => {
  window.__levels = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      const ctx = target.context;
      if (!ctx.__probe) {
        ctx.__probe = ctx.createAnalyser();
        ctx.__probe.fftSize = 2048;
        connect.call(ctx.__probe, target);
        (window.__probes = window.__probes || []).push(ctx.__probe);
      }
      return connect.call(this, ctx.__probe, ...rest);
    }
    return connect.call(this, target, ...rest);
  };
  window.__level = () => {
    let best = 0;
    for (const p of window.__probes || []) {
      const data = new Float32Array(p.fftSize);
      p.getFloatTimeDomainData(data);
      let sum = 0;
      for (const v of data) sum += v * v;
      best = Math.max(best, Math.sqrt(sum / data.length));
    }
    return best;
  };
  window.__states = () => (window.__probes || []).map((p) => p.context.state);
})();`;

check("sound plays after the first gesture, measured between the game's audio and the output", async (browser, port) => {
  const game = await openGame(browser, port, "?seed=7&quality=low", { width: 640, height: 360, untouched: true,
    route: (page) => page.addInitScript(ProbeScript) });
  const { page } = game;
  await waitForLine(game, /^MAVO_MENU_READY$/, 180000);
  await page.waitForTimeout(1500);
  const before = await page.evaluate(() => ({ level: window.__level(), states: window.__states() }));
  // A suspended output is silent; headless Chromium may grant audio without a gesture, so a running
  // one before it is allowed here.
  assert(before.states.every((s) => s === "running" || s === "suspended"), "no audio output: " + JSON.stringify(before));
  assert(!before.states.includes("suspended") || before.level < 1e-4, "a suspended output sounded: " + JSON.stringify(before));
  await page.mouse.click(320, 20); // a click on the sky, which presses nothing
  let level = 0;
  for (let i = 0; i < 40 && level < 0.005; i++) {
    await page.waitForTimeout(250);
    level = await page.evaluate(() => window.__level());
  }
  console.log(`  level before the gesture ${before.level.toFixed(5)} (${before.states}), after ${level.toFixed(4)}`);
  assert(level >= 0.005, "no sound after the gesture: level " + level);
  assert(game.seen.errors.length === 0, "console errors: " + game.seen.errors.join(" | "));
  await page.close();
});

// ---- a hidden page pauses a flying run -----------------------------------------------------------
check("a hidden page pauses a flying run", async (browser, port) => {
  const game = await openGame(browser, port, "?seed=7&quality=low", Small);
  const { page } = game;
  await waitForLine(game, /^MAVO_MENU_READY$/, 180000);
  await page.waitForTimeout(1000);
  await page.keyboard.press("Enter", { delay: 300 });
  await page.waitForTimeout(4000);
  // Headless Chromium keeps every tab visible, so the page is told it was hidden and shown again.
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (h ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  const shoot = async (name) => {
    await page.screenshot({ path: path.join(out, name) });
    return decodePng(fs.readFileSync(path.join(out, name)));
  };
  const flying = await shoot("hidden-before.png");
  await setHidden(true);
  await page.waitForTimeout(1000);
  await setHidden(false);
  await page.waitForTimeout(1500);
  const after = await shoot("hidden-after.png");
  // The pause card's paper, left of its buttons, in the middle of the screen.
  const paper = (p) => meanColour(p, 185, 205, 205, 290);
  const [r, g, b] = paper(after), [r0, g0, b0] = paper(flying);
  assert(r > 230 && g > 230 && b > 220, `no pause card after the page was hidden: ${[r, g, b].map(Math.round)}`);
  assert(!(r0 > 230 && g0 > 230 && b0 > 220), "a pause card was up before the page was hidden");
  assert(game.seen.errors.length === 0, "console errors: " + game.seen.errors.join(" | "));
  await page.close();
});

// ---- the canvas follows the page -----------------------------------------------------------------
check("the canvas fills the page at the device pixel ratio and follows a resize", async (browser, port) => {
  const page = await browser.context.newPage();
  const cdp = await browser.context.newCDPSession(page);
  const metrics = (width, height) => cdp.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: 2, mobile: false });
  await metrics(915, 412);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${port}/?seed=7&quality=low`);
  await page.waitForFunction(() => window.mavowingPage && window.mavowingPage.firstFrameAt > 0, null, { timeout: 120000 });
  const size = () => page.evaluate(() => ({ w: document.getElementById("canvas").width, h: document.getElementById("canvas").height,
                                             cssW: innerWidth, cssH: innerHeight }));
  const first = await size();
  assert(first.w === 1830 && first.h === 824, "at 915x412 and ratio 2 the drawing buffer is " + JSON.stringify(first));
  await metrics(640, 360);
  await page.waitForFunction(() => document.getElementById("canvas").width === 1280, null, { timeout: 30000 }).catch(() => {});
  const second = await size();
  assert(second.w === 1280 && second.h === 720, "after a resize to 640x360 the drawing buffer is " + JSON.stringify(second));
  assert(errors.length === 0, "page errors: " + errors.join(" | "));
  await page.close();
});

// ---- a bad or missing data file ---------------------------------------------------------------------
check("a missing or damaged data file is named in a message on the page", async (browser, port) => {
  const cases = [
    { name: "missing", route: (r) => r.fulfill({ status: 404, body: "" }), expect: /받지 못했습니다 \(HTTP 404\)/ },
    { name: "damaged", expect: /파일이 손상되었습니다/, route: async (r) => {
        const res = await r.fetch();
        const body = Buffer.from(await res.body());
        body[body.length >> 1] ^= 0x5a;
        await r.fulfill({ response: res, body, headers: { ...res.headers(), "content-encoding": "identity" } });
      } },
  ];
  for (const c of cases) {
    const game = await openGame(browser, port, "", { width: 640, height: 360,
      route: (page) => page.route(/\.data$/, c.route) });
    const { page } = game;
    await page.waitForSelector("#stopped:not([hidden])", { timeout: 60000 });
    const text = await page.textContent("#stopped-text");
    await page.screenshot({ path: path.join(out, `data-${c.name}.png`) });
    assert(/게임 파일을 불러오지 못했습니다/.test(text) && /mavowing\.[0-9a-f]{12}\.data/.test(text) && c.expect.test(text),
           `${c.name}: the message reads "${text}"`);
    const box = await page.evaluate(() => {
      const r = document.getElementById("stopped").getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    assert(Math.abs(box.x - 320) < 4 && Math.abs(box.y - 180) < 4, `${c.name}: the message is not in the middle (${box.x}, ${box.y})`);
    await page.close();
  }
});

// ---- run ----------------------------------------------------------------------------------------------
const server = await serve(dist);
let passed = 0, failed = 0, current = null;
// Stopped from outside: the browser and the page server go with the driver.
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, async () => {
    server.stop();
    if (current) await current.close().catch(() => {});
    process.exit(130);
  });
}
try {
  for (const { name, fn } of checks) {
    if (only && !only.test(name)) continue;
    const started = Date.now();
    const browser = current = await launchBrowser();
    try {
      await fn(browser, server.port);
      passed++;
      console.log(`ok ${name} (${((Date.now() - started) / 1000).toFixed(0)} s)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}: ${e && e.stack || e}`);
    } finally {
      await browser.close();
    }
  }
} finally {
  server.stop();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
