// <quenlo-player src="movie.vid">: plays a .vid movie in a page through the
// player's own core compiled to WebAssembly (QuenloCore, the loader this file
// is appended to). The element shows frame 1 once loaded and waits for Play,
// as the desktop player does; its pictures follow the sound as heard, or a
// steady clock when there is none to hear.

const kSamplesPerSecond = 11025;
// A frame whose time has at most this much left when its turn comes is
// decoded but not shown, so that the picture keeps up with the sound.
const kSkipWithinMs = 40;
// A tick this much or more before the shown frame's end on the sound's clock
// waits for it.
const kEarlyTickMs = 2;
const kShiftSeekSeconds = 5;

// One module serves every element of the page, each movie behind a handle.
let corePromise = null;
function Core()
{
    corePromise ??= QuenloCore();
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

function MsFromOffset(samples)
{
    return Math.floor(samples * 40 / 441);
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
        this._core = null;
        this._handle = 0;
        this._starts = new Float64Array(0);   // samples, per entry
        this._ends = new Float64Array(0);
        this._position = 0;
        this._playing = false;
        this._loop = false;
        this._soundOn = true;
        this._doubleSize = false;
        this._negative = false;
        this._loadCount = 0;
        this._timer = 0;
        this._clockBase = 0;         // performance.now() less the movie's ms
        this._soundFrom = 0;         // sample at which the sound started
        this._sound = null;          // {source, startedAt} while it plays
        this._track = null;          // AudioBuffer of the whole track, made at the first Play
        this._newReady();
        this._wire();
        this._setSize(320, 200);
        this._paint();
        this._updateUi();
    }

    connectedCallback()
    {
        if (!this.hasAttribute('tabindex'))
            this.tabIndex = 0;
    }

    disconnectedCallback()
    {
        if (this._playing)
            this._stopPlayback(true);
    }

    attributeChangedCallback(name, old, value)
    {
        if (name === 'src' && value !== null && value !== old)
            this._loadUrl(value);
        else if (name === 'loop')
            this._setLoop(value !== null);
        else if (name === 'muted')
            this._setSoundOn(value === null);
    }

    // --- the script API, in the style of media elements ---

    get canvas() { return this._canvas; }
    get ready() { return this._ready; }
    get src() { return this.getAttribute('src') ?? ''; }
    set src(value) { this.setAttribute('src', value); }
    get frameCount() { return this._starts.length; }
    get duration() { return this.frameCount ? this._ends[this.frameCount - 1] / kSamplesPerSecond : 0; }
    get currentTime() { return this.frameCount ? this._starts[this._position] / kSamplesPerSecond : 0; }
    set currentTime(seconds) { this._seekTo(this._entryAt(Number(seconds) * kSamplesPerSecond)); }
    get frame() { return this.frameCount ? this._position + 1 : 0; }
    set frame(number) { this._seekTo(Math.round(Number(number)) - 1); }
    get paused() { return !this._playing; }
    get loop() { return this._loop; }
    set loop(on) { this._setLoop(Boolean(on)); }
    get muted() { return !this._soundOn; }
    set muted(on) { this._setSoundOn(!on); }
    get doubleSize() { return this._doubleSize; }
    set doubleSize(on) { this._doubleSize = Boolean(on); this._applySize(); this._updateUi(); }
    get negative() { return this._negative; }
    set negative(on) { this._negative = Boolean(on); this._paint(); this._updateUi(); }

    play()
    {
        if (!this._playing)
            this._startPlayback(true);
        return Promise.resolve();
    }

    pause()
    {
        if (this._playing)
            this._stopPlayback(true);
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
        if (this._handle === 0)
            this._handle = core._qp_create();
        if (this._playing)
            this._stopPlayback(true);
        const data = core._qp_alloc(bytes.length);
        core.HEAPU8.set(bytes, data);
        const nameBytes = core.lengthBytesUTF8(name) + 1;
        const namePlace = core._qp_alloc(nameBytes);
        core.stringToUTF8(name, namePlace, nameBytes);
        const ok = core._qp_load(this._handle, data, bytes.length, namePlace) !== 0;
        core._qp_free(namePlace);
        core._qp_free(data);
        if (!ok) {
            const message = core.UTF8ToString(core._qp_message(this._handle));
            // A refused name leaves the movie as it was; a failed load leaves none.
            if (!core._qp_loaded(this._handle))
                this._takeMovie(core);
            this._fail(message);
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
        this._position = 0;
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
        const pixels = core && this._starts.length ? core._qp_rgba(this._handle, this._negative ? 1 : 0) : 0;
        if (pixels === 0 || width === 0 || height === 0) {
            // No picture: a black area, inverted too.
            this._context.fillStyle = this._negative ? '#fff' : '#000';
            this._context.fillRect(0, 0, width, height);
            return;
        }
        const rgba = new Uint8ClampedArray(core.HEAPU8.buffer, pixels, width * height * 4);
        this._context.putImageData(new ImageData(rgba, width, height), 0, 0);
    }

    // Entry `index` through the seeker: the picture a replay from the first
    // frame gives (the first frame again after the last, whatever its coding).
    _showFrame(index)
    {
        this._position = index;
        this._core._qp_seek(this._handle, index);
        this._shown();
    }

    // The entry after the one on screen, decoded onto it.
    _showNextFrame()
    {
        ++this._position;
        this._core._qp_decode(this._handle, this._position);
        this._shown();
    }

    _shown()
    {
        this._paint();
        this._updateUi();
        this.dispatchEvent(new Event('timeupdate'));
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
        if (count === 0 || !Number.isFinite(index))
            return;
        const playing = this._playing;
        if (playing)
            this._stopPlayback(false);
        this._showFrame(Math.min(Math.max(index, 0), count - 1));
        if (playing)
            this._startPlayback(false);
    }

    _moveBack()
    {
        if (this._playing || this.frameCount === 0)
            return;
        this._seekTo(this._position === 0 ? this.frameCount - 1 : this._position - 1);
    }

    _advance()
    {
        if (this._playing || this.frameCount === 0)
            return;
        if (this._isAtLastFrame())
            this._showFrame(0);
        else
            this._showNextFrame();
    }

    _isAtLastFrame() { return this._position + 1 >= this.frameCount; }

    // --- playback: the desktop player's steps ---

    _startPlayback(fromUser)
    {
        if (this.frameCount === 0)
            return;
        // A finished movie starts again from the first frame.
        if (this._isAtLastFrame())
            this._showFrame(0);
        // A movie of one frame: nothing plays.
        if (this._isAtLastFrame())
            return;
        this._playing = true;
        this._startSound();
        this._startClock();
        this._updateUi();
        if (fromUser)
            this.dispatchEvent(new Event('play'));
    }

    _stopPlayback(fromUser)
    {
        clearTimeout(this._timer);
        this._timer = 0;
        this._stopSound();
        this._playing = false;
        this._updateUi();
        if (fromUser)
            this.dispatchEvent(new Event('pause'));
    }

    _startClock()
    {
        this._clockBase = performance.now() - MsFromOffset(this._starts[this._position]);
        this._schedule(MsFromOffset(this._ends[this._position] - this._starts[this._position]));
    }

    _schedule(ms)
    {
        clearTimeout(this._timer);
        this._timer = setTimeout(() => this._tick(), ms);
    }

    // The sample heard now, or null while no sound plays.
    _heardSample()
    {
        const sound = this._sound;
        if (sound === null || sound.context.state !== 'running')
            return null;
        const played = sound.context.currentTime - (sound.context.outputLatency || 0) - sound.startedAt;
        const heard = Math.max(0, Math.floor(played * kSamplesPerSecond));
        if (heard >= sound.length)
            return null;   // the track is over: the steady clock carries on
        return this._soundFrom + heard;
    }

    // Milliseconds of movie time now. The steady clock is set to each reading
    // of the sound's, so it carries on seamlessly when the sound stops or ends.
    _movieMs()
    {
        const heard = this._heardSample();
        const now = performance.now();
        if (heard !== null) {
            const ms = MsFromOffset(heard);
            this._clockBase = now - ms;
            return ms;
        }
        return Math.floor(now - this._clockBase);
    }

    _tick()
    {
        this._timer = 0;
        if (!this._playing)
            return;
        if (this._heardSample() !== null) {
            // The sound came late: the shown frame's time is not over yet.
            const elapsed = this._movieMs();
            const due = MsFromOffset(this._ends[this._position]);
            if (due > elapsed + kEarlyTickMs) {
                this._schedule(due - elapsed);
                return;
            }
        }
        const shown = this._position;
        let scheduled = false;
        while (!this._isAtLastFrame() && !scheduled) {
            const elapsed = this._movieMs();
            const due = MsFromOffset(this._ends[this._position + 1]);
            if (due > elapsed + kSkipWithinMs) {
                this._schedule(due - elapsed);   // shown now and held until its end
                scheduled = true;
            } else {
                // Later frames build on its pixels and palette.
                ++this._position;
                this._core._qp_decode(this._handle, this._position);
            }
        }
        if (scheduled)
            this._showNextFrame();
        else if (this._position !== shown)
            this._shown();
        if (!scheduled)
            this._movieEnd();
    }

    _movieEnd()
    {
        if (this._loop) {
            // Stopped for an instant: the element stays playing.
            this._stopPlayback(false);
            this._startPlayback(false);
        } else {
            this._stopPlayback(true);
            this.dispatchEvent(new Event('ended'));
        }
    }

    // The rest of the track, from the current frame's start.
    _startSound()
    {
        const core = this._core;
        if (!this._soundOn || !core._qp_has_sound(this._handle))
            return;
        const context = Audio();
        if (context === null)
            return;
        if (context.state === 'suspended')
            context.resume().catch(() => {});
        const from = this._starts[this._position];
        const length = core._qp_track_length(this._handle);
        // A forged file's frames may start past the end of the capped track:
        // they play without sound.
        if (length === 0 || from >= length)
            return;
        if (this._track === null)
            this._track = this._makeTrack(core, length);
        const source = new AudioBufferSourceNode(context, {buffer: this._track});
        source.connect(context.destination);
        source.start(0, from / kSamplesPerSecond);
        this._soundFrom = from;
        this._sound = {context, source, startedAt: context.currentTime, length: length - from};
    }

    // The 8-bit track as Web Audio's samples; the browser resamples it.
    _makeTrack(core, length)
    {
        const track = new AudioBuffer({length, numberOfChannels: 1, sampleRate: kSamplesPerSecond});
        const samples = core.HEAPU8.subarray(core._qp_track(this._handle), core._qp_track(this._handle) + length);
        const out = track.getChannelData(0);
        for (let i = 0; i < length; ++i)
            out[i] = (samples[i] - 128) / 128;
        return track;
    }

    _stopSound()
    {
        if (this._sound === null)
            return;
        // The steady clock takes over from the sound's last reading.
        this._movieMs();
        try {
            this._sound.source.stop();
        } catch {
            // never started
        }
        this._sound.source.disconnect();
        this._sound = null;
    }

    _setLoop(on)
    {
        this._loop = on;
        this._updateUi();
    }

    _setSoundOn(on)
    {
        this._soundOn = on;
        if (!on)
            this._stopSound();
        this._updateUi();
    }

    // --- controls and keys ---

    _wire()
    {
        const ui = this._ui;
        ui.play.addEventListener('click', () => (this._playing ? this.pause() : this.play()));
        ui.back.addEventListener('click', () => this._moveBack());
        ui.advance.addEventListener('click', () => this._advance());
        ui.seek.addEventListener('input', () => this._seekTo(Number(ui.seek.value)));
        ui.loop.addEventListener('click', () => this._setLoop(!this._loop));
        ui.sound.addEventListener('click', () => this._setSoundOn(!this._soundOn));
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
        const count = this.frameCount;
        let done = true;
        switch (event.key) {
        case ' ':
            if (this._playing)
                this.pause();
            else
                this.play();
            break;
        case 'ArrowLeft':
            if (event.shiftKey)
                this._seekTo(this._entryAt(this._starts[this._position] - kShiftSeekSeconds * kSamplesPerSecond));
            else
                this._moveBack();
            break;
        case ',':
            this._moveBack();
            break;
        case 'ArrowRight':
            if (event.shiftKey)
                this._seekTo(this._entryAt(this._starts[this._position] + kShiftSeekSeconds * kSamplesPerSecond));
            else
                this._advance();
            break;
        case '.':
            this._advance();
            break;
        case 'Home':
            this._seekTo(0);
            break;
        case 'End':
            this._seekTo(count - 1);
            break;
        default:
            done = false;
        }
        if (done)
            event.preventDefault();
    }

    _updateUi()
    {
        const ui = this._ui;
        const count = this.frameCount;
        const has = count !== 0;
        ui.play.textContent = this._playing ? 'Pause' : 'Play';
        ui.play.title = this._playing ? 'Pause the video' : 'Play the video';
        ui.play.disabled = !has;
        ui.back.disabled = !has || this._playing;
        ui.advance.disabled = !has || this._playing;
        ui.seek.disabled = !has;
        ui.seek.max = String(Math.max(count - 1, 0));
        ui.seek.value = String(this._position);
        ui.time.textContent = has && this._core
            ? `${this._positionText(this._starts[this._position])} / ${this._positionText(this._ends[count - 1])}`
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
