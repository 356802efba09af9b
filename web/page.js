// The browser game's page: reads the page address into the game's switches, downloads the game's
// files with a progress bar (each checked against the hash it was built with), keeps the
// preferences in IndexedDB, starts the sound on the first touch or key, asks for landscape, and
// shows a clear message when the game cannot start.
"use strict";

(function () {
  const files = window.MAVOWING_FILES;
  const canvas = document.getElementById("canvas");
  const fill = document.getElementById("loading-fill");
  const loading = document.getElementById("loading");
  const touchDevice = window.matchMedia("(pointer: coarse)").matches || navigator.maxTouchPoints > 0;

  // ---- messages ----------------------------------------------------------------------------------
  let stoppedShown = false;
  function showStopped(text) {
    if (stoppedShown) return;
    stoppedShown = true;
    document.getElementById("stopped-text").textContent = text;
    document.getElementById("stopped").hidden = false;
    loading.style.display = "none";
  }
  window.mavowingPage = {
    firstFrame() {
      loading.style.display = "none";
      window.mavowingPage.firstFrameAt = performance.now();
    },
    stopped(text) { showStopped(text); },
    firstFrameAt: 0,
  };

  // ---- switches from the page address -------------------------------------------------------------
  // Only switches that change how this page's own game plays; nothing that names a file to read, a
  // server to reach or a program path comes from a link.
  const valueSwitches = { seed: "--seed", fixedStep: "--fixed-step", quality: "--quality",
                          quitAfter: "--quit-after", screenshot: "--screenshot", drawEvery: "--draw-every" };
  const flagSwitches = { touch: "--touch", overlay: "-mavo-dev-overlay", preview: "-mavo-course-preview" };
  function switchesFromAddress() {
    const args = [];
    const params = new URLSearchParams(window.location.search);
    let touch = touchDevice;
    for (const [key, value] of params) {
      if (key === "roomHost") {
        // read by the start below
      } else if (key === "touch") {
        touch = value !== "0";
      } else if (key === "screenshot" && !/^\/tmp\/[A-Za-z0-9_-]{1,40}\.png@[0-9.]{1,12}$/.test(value)) {
        // A picture goes only to the page's scratch folder, never over the preferences.
        console.warn("Page: screenshot \"" + value + "\" ignored (it must be /tmp/NAME.png@SECONDS)");
      } else if (key in valueSwitches && /^[A-Za-z0-9_.,@/-]{1,80}$/.test(value)) {
        args.push(valueSwitches[key] + "=" + value);
      } else if (key in flagSwitches) {
        if (value !== "0") args.push(flagSwitches[key]);
      } else {
        console.warn("Page: address switch \"" + key + "\" ignored");
      }
    }
    if (touch) args.push("--touch");
    // An invite (#<room>.<key>, which never reaches a server) opens the join panel filled in, as
    // the app's link does; the address is cleaned so a reload does not join again.
    const invite = /^#([1-9][0-9]{5})\.([A-Za-z0-9_-]{32})$/.exec(window.location.hash);
    if (invite) args.push("mavowing://room/" + invite[1] + "/" + invite[2]);
    if (window.location.hash) history.replaceState(null, "", window.location.pathname + window.location.search);
    // The window in CSS pixels; the drawing buffer gets the device pixel ratio on top.
    args.push("--size=" + Math.max(1, window.innerWidth) + "x" + Math.max(1, window.innerHeight));
    // The safe area (a phone's notch and rounded corners) in drawing-buffer pixels.
    const probe = getComputedStyle(document.getElementById("safe-probe"));
    const dpr = window.devicePixelRatio || 1;
    const inset = ["Left", "Top", "Right", "Bottom"].map((s) => Math.round(parseFloat(probe["padding" + s]) * dpr) || 0);
    if (inset.some((v) => v > 0)) args.push("--safe-area=" + inset.join(","));
    return args;
  }

  // ---- sound after the first gesture --------------------------------------------------------------
  // A browser lets a page's audio start only after a touch, click or key; every context the game
  // makes is resumed on the first one.
  const contexts = [];
  const NativeContext = window.AudioContext || window.webkitAudioContext;
  if (NativeContext) {
    const Tracked = function (...args) {
      const ctx = new NativeContext(...args);
      contexts.push(ctx);
      return ctx;
    };
    Tracked.prototype = NativeContext.prototype;
    window.AudioContext = Tracked;
    if (window.webkitAudioContext) window.webkitAudioContext = Tracked;
  }
  let gestured = false;
  function onGesture() {
    for (const ctx of contexts) if (ctx.state === "suspended") ctx.resume().catch(() => {});
    if (gestured) return;
    gestured = true;
    // Landscape is asked for on a phone; a browser grants the lock only in full screen.
    if (touchDevice && document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen({ navigationUI: "hide" })
        .then(() => screen.orientation && screen.orientation.lock ? screen.orientation.lock("landscape") : null)
        .catch(() => {});
    }
  }
  for (const type of ["pointerdown", "touchend", "keydown", "mousedown"])
    window.addEventListener(type, onGesture, { capture: true, passive: true });
  canvas.addEventListener("pointerdown", () => canvas.focus());

  // ---- downloads ----------------------------------------------------------------------------------
  function hex(buffer) {
    return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
  }
  const total = files.wasm.size + files.data.size;
  const got = { wasm: 0, data: 0 };
  function showProgress() {
    fill.style.width = (100 * Math.min(1, (got.wasm + got.data) / total)).toFixed(1) + "%";
  }
  function fileProblem(text) {
    const e = new Error(text);
    e.fileProblem = true;
    return e;
  }
  async function download(kind) {
    const file = files[kind];
    let response;
    try {
      response = await fetch(file.name);
    } catch (e) {
      throw fileProblem(file.name + ": 받지 못했습니다 (" + e.message + ")");
    }
    if (!response.ok) throw fileProblem(file.name + ": 받지 못했습니다 (HTTP " + response.status + ")");
    const bytes = new Uint8Array(file.size);
    let at = 0;
    const reader = response.body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.length > file.size) throw fileProblem(file.name + ": 크기가 빌드와 다릅니다");
      bytes.set(value, at);
      at += value.length;
      got[kind] = at;
      showProgress();
    }
    if (at !== file.size) throw fileProblem(file.name + ": 끝까지 받지 못했습니다 (" + at + " / " + file.size + " 바이트)");
    if (crypto.subtle) {
      const digest = hex(await crypto.subtle.digest("SHA-256", bytes));
      if (digest !== file.sha256) throw fileProblem(file.name + ": 파일이 손상되었습니다 (내용이 빌드와 다릅니다)");
    }
    return bytes;
  }

  async function start() {
    if (!window.crossOriginIsolated || typeof SharedArrayBuffer === "undefined") {
      throw new Error("이 페이지는 교차 출처 격리 없이 제공되어 게임의 스레드를 쓸 수 없습니다");
    }
    const gl = document.createElement("canvas").getContext("webgl2");
    if (!gl) throw new Error("이 브라우저에는 WebGL 2가 없습니다");
    const [wasm, data] = await Promise.all([download("wasm"), download("data")]);
    window.Module = {
      arguments: switchesFromAddress(),
      canvas: canvas,
      wasmBinary: wasm.buffer,
      mainScriptUrlOrBlob: files.js.name,
      locateFile(path) {
        if (path.endsWith(".worker.js")) return files.worker.name;
        if (path.endsWith(".wasm")) return files.wasm.name;
        if (path.endsWith(".data")) return files.data.name;
        return path;
      },
      getPreloadedPackage(name, size) {
        return data.buffer;
      },
      print(text) { console.log(text); },
      printErr(text) { console.warn(text); },
      preRun: [function (module) {
        const FS = module.FS;
        module.ENV.MAVOWING_HOME = "/prefs";
        module.ENV.MAVOWING_ASSETS = "/assets";
        // The rooms are the service that served the page, unless the address names another
        // (?roomHost=host[:port]), which that service must allow.
        const named = new URLSearchParams(window.location.search).get("roomHost");
        module.ENV.MAVOWING_ROOM_HOST = named && /^[A-Za-z0-9.-]{1,253}(:[0-9]{1,5})?$/.test(named) ? named : window.location.host;
        FS.mkdir("/prefs");
        try {
          if (typeof indexedDB === "undefined") throw new Error("no IndexedDB");
          FS.mount(FS.filesystems.IDBFS, {}, "/prefs");
        } catch (e) {
          return; // the game says so once and plays on with the defaults
        }
        module.addRunDependency("preferences");
        FS.syncfs(true, function (error) {
          module.mavowingStoreReady = !error;
          module.removeRunDependency("preferences");
        });
      }],
      onAbort(what) { showStopped("게임을 실행할 수 없습니다: " + what); },
    };
    const script = document.createElement("script");
    script.src = files.js.name;
    script.onerror = () => showStopped("게임 파일을 불러오지 못했습니다: " + files.js.name);
    document.body.appendChild(script);
  }

  start().catch((e) => showStopped((e.fileProblem ? "게임 파일을 불러오지 못했습니다: " : "게임을 시작할 수 없습니다: ") + e.message));
})();
