// watch.js: the watch page: loads the replay player (the game compiled to
// WebAssembly) and the replay, and plays it from the browser's animation
// frames at the chosen speed. Pause, speed, restart, seeking (the player
// re-runs the game from its start up to the chosen update), keyboard and
// touch. The page's state is kept in <body data-state data-update
// data-score> for tests: loading, playing, paused, ended or diverged.
//
// The player starts at the first press of a control or key (or at once with
// ?autoplay=1): until then the page runs nothing heavy, and only warms the
// browser's cache with the player's files when it is idle.
//
// Query: ?speed=N (an update multiplier, 0.5 to 64) and ?autoplay=1.
'use strict';

(function () {
  const SPEEDS = [0.5, 1, 2, 4];      // the buttons' and keys 1-4's speeds
  const MAX_SPEED = 64;               // what ?speed= may ask, for tests
  const SEEK_SECONDS = 5;             // an arrow key's step
  const MAX_FRAME_MS = 250;           // a longer gap (a hidden tab) is not caught up
  const LOADING_BUDGET_MS = 100;      // of a frame, for the game's loading screen
  const PLAYER_STATES = ['running', 'ended', 'diverged', 'refused', 'loading'];  // qv_state's

  const body = document.body;
  const canvas = document.getElementById('canvas');
  const playButton = document.getElementById('play');
  const progress = document.getElementById('progress');
  const time = document.getElementById('time');
  const message = document.getElementById('message');
  const params = new URLSearchParams(location.search);

  let qv = null;          // the player's functions, once it runs
  let started = false;    // the player was asked for
  let total = 0;          // updates in the replay
  let rate = 60;          // updates per second at 1x
  let speed = Math.min(MAX_SPEED, Math.max(SPEEDS[0], Number(params.get('speed')) || 1));
  let autoplay = params.get('autoplay') === '1';
  let playing = false;
  let due = 0;            // updates owed to the clock
  let lastFrame = null;

  function setState(state) { body.dataset.state = state; }
  function playerState() { return qv ? PLAYER_STATES[qv.state()] : 'loading'; }

  function clock(updates) {
    const seconds = Math.floor(updates / rate);
    return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
  }

  // The DOM after each change of the player.
  function show() {
    const state = playerState();
    const update = qv ? qv.update() : 0;
    body.dataset.update = String(update);
    const score = qv ? qv.score() : -1;
    body.dataset.score = score >= 0 ? String(score) : '';
    progress.value = String(update);
    time.textContent = clock(update) + ' / ' + clock(total);
    if (state === 'loading') {
      setState('loading');
      message.textContent = 'Loading the game...';
    } else if (state === 'ended') {
      playing = false;
      setState('ended');
      message.textContent = 'Final score ' + score + ', as verified.';
    } else if (state !== 'running') {
      playing = false;
      setState('diverged');
      message.textContent = 'This replay cannot be shown as played: ' + qv.message();
    } else {
      setState(playing ? 'playing' : 'paused');
      message.textContent = playing ? '' : 'Paused.';
    }
    playButton.textContent = playing ? 'Pause' : 'Play';
    playButton.setAttribute('aria-label', playButton.textContent);
  }

  function fail(text) {
    playing = false;
    setState('diverged');
    body.dataset.score = '';
    message.textContent = text;
  }

  function setSpeed(value) {
    speed = value;
    for (const b of document.querySelectorAll('[data-speed]'))
      b.setAttribute('aria-pressed', String(Number(b.dataset.speed) === speed));
  }

  function setPlaying(on) {
    const state = playerState();
    if (state === 'loading') {
      autoplay = on;  // plays as soon as it is loaded
      startPlayer();
      return;
    }
    if (on && state === 'ended') {
      qv.seek(1);  // play again from the start
    } else if (on && state !== 'running') {
      return;
    }
    playing = on;
    lastFrame = null;
    due = 0;
    show();
  }

  function seek(update) {
    const state = playerState();
    if (state === 'loading') return startPlayer();
    if (state === 'refused') return;
    qv.seek(Math.max(1, Math.min(total, Math.round(update))));
    lastFrame = null;
    due = 0;
    show();
  }

  // The game's loading screen, a few of its updates per frame; then the
  // replay is ready to play.
  function load() {
    const start = performance.now();
    while (qv.state() === 4 && performance.now() - start < LOADING_BUDGET_MS) qv.advance(1);
    if (qv.state() === 4) return;
    rate = qv.rate();
    playing = autoplay && playerState() === 'running';
    show();
  }

  function frame(now) {
    if (qv.state() === 4) {
      load();
    } else if (playing) {
      if (lastFrame !== null) due += Math.min(now - lastFrame, MAX_FRAME_MS) * rate * speed / 1000;
      lastFrame = now;
      const updates = Math.floor(due);
      if (updates > 0) {
        due -= updates;
        qv.advance(updates);
        show();
      }
    }
    requestAnimationFrame(frame);
  }

  function wireControls() {
    playButton.addEventListener('click', () => setPlaying(!playing));
    document.getElementById('restart').addEventListener('click', () => {
      seek(1);
      setPlaying(true);
    });
    for (const b of document.querySelectorAll('[data-speed]'))
      b.addEventListener('click', () => setSpeed(Number(b.dataset.speed)));
    progress.addEventListener('change', () => seek(Number(progress.value)));
    canvas.addEventListener('click', () => setPlaying(!playing));
    document.addEventListener('keydown', (event) => {
      if (event.target === progress && event.key.startsWith('Arrow')) return;
      if (event.key === ' ') {
        setPlaying(!playing);
      } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
        const step = SEEK_SECONDS * rate * (event.key === 'ArrowLeft' ? -1 : 1);
        seek((qv ? qv.update() : 0) + step);
      } else if (event.key >= '1' && event.key <= '4') {
        setSpeed(SPEEDS[Number(event.key) - 1]);
      } else {
        return;
      }
      event.preventDefault();
    });
  }

  async function run() {
    const m = window.Module;
    const player = {
      load: m.cwrap('qv_load', 'number', ['number', 'number']),
      advance: m.cwrap('qv_advance', 'number', ['number']),
      seek: m.cwrap('qv_seek', 'number', ['number']),
      state: m.cwrap('qv_state', 'number', []),
      update: m.cwrap('qv_update', 'number', []),
      updates: m.cwrap('qv_updates', 'number', []),
      score: m.cwrap('qv_score', 'number', []),
      rate: m.cwrap('qv_rate', 'number', []),
      message: m.cwrap('qv_message', 'string', []),
    };
    let bytes;
    try {
      const response = await fetch(body.dataset.replay);
      if (!response.ok) throw new Error('the server answered ' + response.status);
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (error) {
      return fail('The replay could not be loaded: ' + error.message);
    }
    const at = m._malloc(Math.max(1, bytes.length));
    m.HEAPU8.set(bytes, at);
    player.load(at, bytes.length);
    m._free(at);
    qv = player;
    total = qv.updates();
    progress.max = String(total);
    show();
    requestAnimationFrame(frame);
  }

  // Loads the player's script, which fetches its .wasm and .data.
  function startPlayer() {
    if (started) return;
    started = true;
    setState('loading');
    message.textContent = 'Loading the player...';
    window.Module = {
      canvas: canvas,
      locateFile: (file) => file.endsWith('.wasm') ? body.dataset.wasm
                          : file.endsWith('.data') ? body.dataset.data : file,
      print: () => {},
      printErr: () => {},
      onRuntimeInitialized: () => { run(); },
      onAbort: (what) => fail('The player stopped: ' + what),
    };
    const script = document.createElement('script');
    script.src = body.dataset.player;
    script.onerror = () => fail('The player could not be loaded.');
    document.head.appendChild(script);
  }

  // The player's files into the browser's cache while nothing else happens,
  // so a press of Play starts it from there.
  function warmCache() {
    if (started) return;
    for (const url of [body.dataset.player, body.dataset.wasm, body.dataset.data])
      fetch(url, { priority: 'low' }).catch(() => {});
  }

  wireControls();
  setSpeed(speed);
  if (autoplay) {
    startPlayer();
  } else {
    setState('paused');
    message.textContent = 'Press Play to watch.';
    if ('requestIdleCallback' in window) requestIdleCallback(warmCache, { timeout: 3000 });
    else setTimeout(warmCache, 1000);
  }
})();
