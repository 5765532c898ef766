// <quenlo-player src="movie.vid">: plays a .vid movie in a page through the
// player's own core compiled to WebAssembly (QuenloCore, the loader this file
// is appended to): the desktop player's reader, decoding and playback engine.
// The element shows frame 1 once loaded and waits for Play, as the desktop
// player does; its pictures follow the sound as heard, or a steady clock
// when there is none to hear. The element is the engine's page: its timer,
// its Web Audio sound and its canvas.

const kSamplesPerSecond = 11025;
const kShiftSeekSeconds = 5;

// One module serves every element of the page, each movie behind a handle;
// the core reaches an element's clock, timer, sound and picture through
// Module.qpPage(id).
const pages = new Map();
let nextPageId = 1;
let corePromise = null;
function Core()
{
    corePromise ??= QuenloCore().then((core) => {
        core.qpPage = (id) => pages.get(id);
        return core;
    });
    return corePromise;
}

// One AudioContext for the page, made on the first Play (browsers let sound
// start only after a person did something on the page).
let audioContext = null;
function Audio()
{
    if (audioContext === null && typeof AudioContext === 'function')
        audioContext = new AudioContext();
    return audioContext;
}

// The file's name as the player would show it: the URL's last part.
function NameFromUrl(url)
{
    const path = url.pathname;
    const last = path.slice(path.lastIndexOf('/') + 1);
    try {
        return decodeURIComponent(last);
    } catch {
        return last;
    }
}

const kStyle = `
:host { display: inline-block; font: 13px system-ui, sans-serif; outline: none; }
:host(:focus-visible) .screen { outline: 2px solid Highlight; }
.screen { display: block; background: #000; line-height: 0; width: max-content; }
canvas { image-rendering: pixelated; display: block; }
.bar { display: flex; flex-wrap: wrap; gap: 4px; align-items: center; margin-top: 4px; }
.bar button { font: inherit; padding: 2px 8px; }
.bar button[aria-pressed="true"] { background: #c8d8f0; }
.seek { flex: 1 1 120px; min-width: 80px; }
.time { font-variant-numeric: tabular-nums; white-space: nowrap; }
.message { color: #900; margin-top: 4px; white-space: pre-wrap; }
.message:empty { display: none; }
`;

const kControls = `
<div class="screen" part="screen"><canvas part="canvas"></canvas></div>
<div class="bar" part="controls">
  <button class="play" title="Play the video">Play</button>
  <button class="back" title="Move back a frame">Move back</button>
  <button class="advance" title="Advance a frame">Advance</button>
  <input class="seek" type="range" min="0" max="0" value="0" step="1" aria-label="Position">
  <span class="time" aria-live="off"></span>
  <button class="loop" title="Loop the video" aria-pressed="false">Loop</button>
  <button class="sound" title="Enable or disable the sound" aria-pressed="true">Sound</button>
  <button class="double" title="Double the video size" aria-pressed="false">Double size</button>
  <button class="negative" title="Display as if a negative..." aria-pressed="false">Negative</button>
</div>
<div class="message" role="alert"></div>
`;

export class QuenloPlayer extends HTMLElement
{
    static get observedAttributes() { return ['src', 'loop', 'muted']; }

    constructor()
    {
        super();
        const root = this.attachShadow({mode: 'open'});
        root.innerHTML = `<style>${kStyle}</style>${kControls}`;
        const part = (name) => root.querySelector(name);
        this._canvas = part('canvas');
        this._context = this._canvas.getContext('2d');
        this._ui = {
            play: part('.play'), back: part('.back'), advance: part('.advance'), seek: part('.seek'),
            time: part('.time'), loop: part('.loop'), sound: part('.sound'), double: part('.double'),
            negative: part('.negative'), message: part('.message'),
        };
        this._id = nextPageId++;
        this._core = null;
        this._handle = 0;
        this._starts = new Float64Array(0);   // samples, per entry
        this._ends = new Float64Array(0);
        this._loop = false;
        this._soundOn = true;
        this._doubleSize = false;
        this._negative = false;
        this._loadCount = 0;
        this._timer = 0;
        this._track = null;     // AudioBuffer of the whole track, made at the first Play
        this._prepared = null;  // {from, length}: the part of the track to play
        this._sound = null;     // {context, source, startedAt, length} while it plays
        this._newReady();
        this._wire();
        this._setSize(320, 200);
        this._paint();
        this._updateUi();
    }

    connectedCallback()
    {
        pages.set(this._id, this);
        if (!this.hasAttribute('tabindex'))
            this.tabIndex = 0;
    }

    disconnectedCallback()
    {
        this.pause();
    }

    attributeChangedCallback(name, old, value)
    {
        if (name === 'src' && value !== null && value !== old)
            this._loadUrl(value);
        else if (name === 'loop')
            this.loop = value !== null;
        else if (name === 'muted')
            this.muted = value !== null;
    }

    // --- the script API, in the style of media elements ---

    get canvas() { return this._canvas; }
    get ready() { return this._ready; }
    get src() { return this.getAttribute('src') ?? ''; }
    set src(value) { this.setAttribute('src', value); }
    get frameCount() { return this._starts.length; }
    get duration() { return this.frameCount ? this._ends[this.frameCount - 1] / kSamplesPerSecond : 0; }
    get currentTime() { return this.frameCount ? this._starts[this._position()] / kSamplesPerSecond : 0; }
    set currentTime(seconds) { this._seekTo(this._entryAt(Number(seconds) * kSamplesPerSecond)); }
    get frame() { return this.frameCount ? this._position() + 1 : 0; }
    set frame(number) { this._seekTo(Math.round(Number(number)) - 1); }
    get paused() { return !(this._handle && this._core._qp_playing(this._handle)); }
    get loop() { return this._loop; }
    set loop(on)
    {
        this._loop = Boolean(on);
        if (this._handle)
            this._core._qp_set_loop(this._handle, this._loop ? 1 : 0);
        this._updateUi();
    }
    get muted() { return !this._soundOn; }
    set muted(on)
    {
        this._soundOn = !on;
        if (this._handle)
            this._core._qp_set_sound_on(this._handle, this._soundOn ? 1 : 0);
        this._updateUi();
    }
    get doubleSize() { return this._doubleSize; }
    set doubleSize(on) { this._doubleSize = Boolean(on); this._applySize(); this._updateUi(); }
    get negative() { return this._negative; }
    set negative(on) { this._negative = Boolean(on); this._paint(); this._updateUi(); }

    play()
    {
        if (this.paused && this.frameCount) {
            Audio()?.resume().catch(() => {});   // allowed now, while a person's click is handled
            this._core._qp_play_or_pause(this._handle);
        }
        return Promise.resolve();
    }

    pause()
    {
        if (!this.paused)
            this._core._qp_play_or_pause(this._handle);
    }

    // A file's bytes (a dropped or chosen file, say) under its name.
    load(bytes, name)
    {
        const count = ++this._loadCount;
        this._newReady();
        const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes)
            : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        Core().then((core) => {
            if (count === this._loadCount)
                this._loadBytes(core, view, String(name));
        }, (failure) => this._fail(`The player could not start: ${failure}`));
        return this._ready;
    }

    // --- loading ---

    _newReady()
    {
        this._ready = new Promise((resolve, reject) => {
            this._resolveReady = resolve;
            this._rejectReady = reject;
        });
        // A page that never asks for the promise is not told of its rejection.
        this._ready.catch(() => {});
    }

    async _loadUrl(src)
    {
        const count = ++this._loadCount;
        this._newReady();
        const url = new URL(src, document.baseURI);
        const name = NameFromUrl(url);
        let bytes = new Uint8Array(0);   // unreadable: the core says it could not open the file
        try {
            const response = await fetch(url);
            if (response.ok)
                bytes = new Uint8Array(await response.arrayBuffer());
        } catch {
            // as unreadable
        }
        let core;
        try {
            core = await Core();
        } catch (failure) {
            this._fail(`The player could not start: ${failure}`);
            return;
        }
        if (count === this._loadCount)
            this._loadBytes(core, bytes, name);
    }

    _loadBytes(core, bytes, name)
    {
        this._core = core;
        pages.set(this._id, this);
        if (this._handle === 0) {
            this._handle = core._qp_create(this._id);
            core._qp_set_loop(this._handle, this._loop ? 1 : 0);
            core._qp_set_sound_on(this._handle, this._soundOn ? 1 : 0);
        }
        const nameBytes = core.lengthBytesUTF8(name) + 1;
        const namePlace = core._qp_alloc(nameBytes);
        core.stringToUTF8(name, namePlace, nameBytes);
        this._bytes = bytes;   // for fill(), while the core loads
        const ok = core._qp_load(this._handle, bytes.length, namePlace) !== 0;
        this._bytes = null;
        core._qp_free(namePlace);
        if (!ok) {
            // A refused name leaves the movie as it was; a failed load leaves none.
            if (!core._qp_loaded(this._handle))
                this._takeMovie(core);
            this._fail(core.UTF8ToString(core._qp_message(this._handle)));
            return;
        }
        this._takeMovie(core);
        this._ui.message.textContent = '';
        this.dispatchEvent(new Event('loadedmetadata'));
        this.dispatchEvent(new Event('timeupdate'));
        this._resolveReady();
    }

    // The loaded movie's frame table, size and first picture.
    _takeMovie(core)
    {
        const handle = this._handle;
        const count = core._qp_frame_count(handle);
        this._starts = new Float64Array(count);
        this._ends = new Float64Array(count);
        for (let i = 0; i < count; ++i) {
            this._starts[i] = core._qp_frame_start(handle, i);
            this._ends[i] = core._qp_frame_end(handle, i);
        }
        this._track = null;
        this._setSize(core._qp_width(handle), core._qp_height(handle));
        this._paint();
        this._updateUi();
    }

    _fail(message)
    {
        this._ui.message.textContent = message;
        this._rejectReady(new Error(message));
        this.dispatchEvent(new Event('error'));
    }

    // --- the picture ---

    _position() { return this._handle ? this._core._qp_position(this._handle) : 0; }

    _setSize(width, height)
    {
        this._canvas.width = width;
        this._canvas.height = height;
        this._applySize();
    }

    _applySize()
    {
        const scale = this._doubleSize ? 2 : 1;
        this._canvas.style.width = `${this._canvas.width * scale}px`;
        this._canvas.style.height = `${this._canvas.height * scale}px`;
    }

    _paint()
    {
        const width = this._canvas.width;
        const height = this._canvas.height;
        const core = this._core;
        const pixels = core && this._handle ? core._qp_rgba(this._handle, this._negative ? 1 : 0) : 0;
        if (pixels === 0 || width === 0 || height === 0) {
            // No picture: a black area, inverted too.
            this._context.fillStyle = this._negative ? '#fff' : '#000';
            this._context.fillRect(0, 0, width, height);
            return;
        }
        const rgba = new Uint8ClampedArray(core.HEAPU8.buffer, pixels, width * height * 4);
        this._context.putImageData(new ImageData(rgba, width, height), 0, 0);
    }

    // The entry on screen at `samples`: the last one that starts at or before it.
    _entryAt(samples)
    {
        let low = 0;
        let high = this._starts.length - 1;
        while (low < high) {
            const middle = (low + high + 1) >> 1;
            if (this._starts[middle] <= samples)
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    }

    _seekTo(index)
    {
        const count = this.frameCount;
        if (count !== 0 && Number.isFinite(index))
            this._core._qp_seek(this._handle, Math.min(Math.max(index, 0), count - 1));
    }

    // --- the engine's page: timer, sound and picture ---

    schedule(delay)
    {
        if (this._timer !== 0)
            return;   // one pending at a time
        this._timer = setTimeout(() => {
            this._timer = 0;
            if (this._core._qp_tick(this._handle))
                this.dispatchEvent(new Event('ended'));
        }, delay);
    }

    kill()
    {
        clearTimeout(this._timer);
        this._timer = 0;
    }

    prepareSound(from, length)
    {
        this.stopSound();
        const context = Audio();
        if (context === null)
            return false;
        this._track ??= this._makeTrack();
        this._prepared = {from, length};
        return true;
    }

    playSound()
    {
        const context = Audio();
        if (this._prepared === null || context === null)
            return;
        const source = new AudioBufferSourceNode(context, {buffer: this._track});
        source.connect(context.destination);
        source.start(0, this._prepared.from / kSamplesPerSecond);
        this._sound = {context, source, startedAt: context.currentTime, length: this._prepared.length};
    }

    stopSound()
    {
        if (this._sound === null)
            return;
        try {
            this._sound.source.stop();
        } catch {
            // never started
        }
        this._sound.source.disconnect();
        this._sound = null;
    }

    // The samples of the prepared part heard by now, or -1 while none plays
    // (also before the browser lets the sound start, and once it played out).
    heardSamples()
    {
        const sound = this._sound;
        if (sound === null || sound.context.state !== 'running')
            return -1;
        const played = sound.context.currentTime - (sound.context.outputLatency || 0) - sound.startedAt;
        const heard = Math.max(0, Math.floor(played * kSamplesPerSecond));
        return heard < sound.length ? heard : -1;
    }

    // The file's bytes straight into the reader's copy.
    fill(into, size)
    {
        this._core.HEAPU8.set(this._bytes.subarray(0, size), into);
    }

    showPosition()
    {
        this._paint();
        this._updateUi();
        this.dispatchEvent(new Event('timeupdate'));
    }

    setPlaying(playing)
    {
        this._updateUi();
        this.dispatchEvent(new Event(playing ? 'play' : 'pause'));
    }

    // The 8-bit track as Web Audio's samples; the browser resamples it.
    _makeTrack()
    {
        const core = this._core;
        const length = core._qp_track_length(this._handle);
        const at = core._qp_track(this._handle);
        const samples = core.HEAPU8.subarray(at, at + length);
        const track = new AudioBuffer({length, numberOfChannels: 1, sampleRate: kSamplesPerSecond});
        const out = track.getChannelData(0);
        for (let i = 0; i < length; ++i)
            out[i] = (samples[i] - 128) / 128;
        return track;
    }

    // --- controls and keys ---

    _wire()
    {
        const ui = this._ui;
        ui.play.addEventListener('click', () => (this.paused ? this.play() : this.pause()));
        ui.back.addEventListener('click', () => this._handle && this._core._qp_move_back(this._handle));
        ui.advance.addEventListener('click', () => this._handle && this._core._qp_advance(this._handle));
        ui.seek.addEventListener('input', () => this._seekTo(Number(ui.seek.value)));
        ui.loop.addEventListener('click', () => { this.loop = !this._loop; });
        ui.sound.addEventListener('click', () => { this.muted = this._soundOn; });
        ui.double.addEventListener('click', () => { this.doubleSize = !this._doubleSize; });
        ui.negative.addEventListener('click', () => { this.negative = !this._negative; });
        this.addEventListener('keydown', (event) => this._onKey(event));
        this.addEventListener('dragover', (event) => event.preventDefault());
        this.addEventListener('drop', (event) => {
            const file = event.dataTransfer?.files?.[0];
            if (!file)
                return;
            event.preventDefault();
            event.stopPropagation();
            file.arrayBuffer().then((bytes) => this.load(bytes, file.name));
        });
    }

    _onKey(event)
    {
        if (event.composedPath()[0]?.tagName === 'INPUT' || event.ctrlKey || event.altKey || event.metaKey)
            return;
        if (!this._handle)
            return;
        const core = this._core;
        const from = this._starts[this._position()] ?? 0;
        const back = event.key === 'ArrowLeft' || event.key === ',';
        const ahead = event.key === 'ArrowRight' || event.key === '.';
        if (event.key === ' ')
            this.paused ? this.play() : this.pause();
        else if ((back || ahead) && event.shiftKey && event.key.startsWith('Arrow'))
            this._seekTo(this._entryAt(from + (back ? -1 : 1) * kShiftSeekSeconds * kSamplesPerSecond));
        else if (back)
            core._qp_move_back(this._handle);
        else if (ahead)
            core._qp_advance(this._handle);
        else if (event.key === 'Home')
            this._seekTo(0);
        else if (event.key === 'End')
            this._seekTo(this.frameCount - 1);
        else
            return;
        event.preventDefault();
    }

    _updateUi()
    {
        const ui = this._ui;
        const count = this.frameCount;
        const has = count !== 0;
        const playing = !this.paused;
        const position = this._position();
        ui.play.textContent = playing ? 'Pause' : 'Play';
        ui.play.title = playing ? 'Pause the video' : 'Play the video';
        ui.play.disabled = !has;
        ui.back.disabled = !has || playing;
        ui.advance.disabled = !has || playing;
        ui.seek.disabled = !has;
        ui.seek.max = String(Math.max(count - 1, 0));
        ui.seek.value = String(position);
        ui.time.textContent = has
            ? `${this._positionText(this._starts[position])} / ${this._positionText(this._ends[count - 1])}`
            : '';
        ui.loop.setAttribute('aria-pressed', String(this._loop));
        ui.sound.setAttribute('aria-pressed', String(this._soundOn));
        ui.double.setAttribute('aria-pressed', String(this._doubleSize));
        ui.negative.setAttribute('aria-pressed', String(this._negative));
    }

    _positionText(samples)
    {
        return this._core.UTF8ToString(this._core._qp_position_text(samples));
    }
}

if (!customElements.get('quenlo-player'))
    customElements.define('quenlo-player', QuenloPlayer);
