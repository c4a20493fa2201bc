'use strict';

// Demo start page of the Vantrel shell: shows the call's ids, a local camera
// preview, and leaves the call through the shell's TY bridge.
//
// body[data-camera] goes from "starting" to exactly one of "playing" or
// "failed", so that automated checks can wait on it.

(function () {
  const PLAYBACK_TIMEOUT_MS = 15000;
  const params = new URLSearchParams(location.search);

  function byId(id) {
    return document.getElementById(id);
  }

  function showIds() {
    // textContent: the ids come straight from the command line.
    byId('room-id').textContent = params.get('convId') || '';
    byId('user-id').textContent = params.get('userId') || '';
    byId('app-id').textContent = params.get('appId') || '';
  }

  function bridge() {
    return window.TY;
  }

  function leaveCall() {
    const status = byId('bridge-status');
    const ty = bridge();
    if (!ty) {
      status.textContent = 'Bridge unavailable';
      return;
    }
    try {
      ty.exec('VizadOD', 'close');
    } catch (err) {
      status.textContent = 'Bridge error: ' + errorName(err);
    }
  }

  function errorName(err) {
    if (err && typeof err.name === 'string' && err.name) return err.name;
    return String(err);
  }

  function setCameraState(state, text) {
    if (document.body.dataset.camera !== 'starting') return;
    document.body.dataset.camera = state;
    byId('camera-status').textContent = text;
  }

  function cameraFailed(err) {
    setCameraState('failed', 'Camera unavailable: ' + errorName(err));
  }

  function watchPlayback(video) {
    // 'playing' can fire before the first frame has a size; 'resize' follows.
    const check = function () {
      if (!video.paused && video.videoWidth > 0) setCameraState('playing', 'Camera on');
    };
    video.addEventListener('playing', check);
    video.addEventListener('resize', check);
    // A stream that never yields a frame must still end in a final state.
    setTimeout(function () {
      cameraFailed(new DOMException('no video frames', 'TimeoutError'));
    }, PLAYBACK_TIMEOUT_MS);
  }

  async function openStream(micStatus) {
    const media = navigator.mediaDevices;
    if (!media || typeof media.getUserMedia !== 'function') {
      throw new DOMException('getUserMedia is not available', 'NotSupportedError');
    }
    try {
      const stream = await media.getUserMedia({ video: true, audio: true });
      micStatus.textContent = 'Microphone on';
      return stream;
    } catch (withAudio) {
      // A missing or refused microphone must not cost the camera.
      const stream = await media.getUserMedia({ video: true });
      micStatus.textContent = 'Microphone unavailable: ' + errorName(withAudio);
      return stream;
    }
  }

  async function startCamera() {
    const video = byId('local-video');
    let stream;
    try {
      stream = await openStream(byId('mic-status'));
    } catch (err) {
      cameraFailed(err);
      return;
    }
    watchPlayback(video);
    video.srcObject = stream;
    try {
      await video.play();
    } catch (err) {
      // An interrupted play() is retried by autoplay; the timeout covers the rest.
      if (!err || err.name !== 'AbortError') cameraFailed(err);
    }
  }

  showIds();
  if (bridge()) byId('bridge-status').textContent = 'Bridge ready';
  byId('leave-call').addEventListener('click', leaveCall);
  startCamera();
})();
