'use strict';

// Demo start page of the Vantrel shell: shows the call's ids and a local
// camera preview, joins the room convId as userId through a loopback call
// server when call-config.js names one (a full mesh: one peer connection per
// other participant, camera and microphone sent, every remote video shown),
// and leaves the call through the shell's TY bridge.
//
// State for automated checks:
//   body[data-camera]  "starting", then exactly one of "playing" or "failed"
//   body[data-call]    "alone" (no call server configured), "joining",
//                      "joined", "unreachable", "refused", "replaced" or "left"
//   body[data-peers]   how many remote participants are shown
//   .tile[data-peer]   one per remote participant, its video inside

(function () {
  const PLAYBACK_TIMEOUT_MS = 15000;
  const params = new URLSearchParams(location.search);
  const roomId = params.get('convId') || '';
  const userId = params.get('userId') || '';
  // Only this machine: the call server and the demo's peers all live on it.
  const LOOPBACK_HOSTS = ['127.0.0.1', 'localhost', '[::1]'];

  let localStream = null;
  let socket = null;
  const peers = new Map(); // remote id -> { pc, tile, video, chain }

  function byId(id) {
    return document.getElementById(id);
  }

  function showIds() {
    // textContent: the ids come straight from the command line.
    byId('room-id').textContent = roomId;
    byId('user-id').textContent = userId;
    byId('app-id').textContent = params.get('appId') || '';
  }

  function bridge() {
    return window.TY;
  }

  function errorName(err) {
    if (err && typeof err.name === 'string' && err.name) return err.name;
    return String(err);
  }

  // ---- the call ------------------------------------------------------------

  function callConfig() {
    const config = window.vantrelCallConfig;
    return config && typeof config === 'object' ? config : null;
  }

  function setCall(state, text) {
    document.body.dataset.call = state;
    byId('call-status').textContent = text;
  }

  // ws://127.0.0.1:PORT with the room, the id and the run's key in its query,
  // or null when the configured address is not a loopback WebSocket server.
  function signalingAddress(base, key) {
    let url;
    try {
      url = new URL(String(base));
    } catch (err) {
      return null;
    }
    if (url.protocol !== 'ws:' || !LOOPBACK_HOSTS.includes(url.hostname)) return null;
    url.pathname = '/';
    url.search = '';
    url.hash = '';
    url.searchParams.set('room', roomId);
    url.searchParams.set('id', userId);
    if (typeof key === 'string') url.searchParams.set('key', key);
    return url.href;
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  function updatePeerCount() {
    const n = peers.size;
    document.body.dataset.peers = String(n);
    byId('remotes').style.setProperty('--cols', n <= 2 ? '1' : n <= 4 ? '2' : '3');
    if (document.body.dataset.call === 'joined') {
      byId('call-status').textContent = n === 0 ? 'Waiting for others to join'
        : n === 1 ? 'In the call with 1 other' : 'In the call with ' + n + ' others';
    }
  }

  // With loopbackOnly the peers reach each other through 127.0.0.1 alone, as
  // the call server is: no candidate names another address of this machine.
  function isAllowedCandidate(line) {
    if (!callConfig().loopbackOnly) return true;
    const parts = String(line).replace(/^a=/, '').split(' ');
    return parts[4] === '127.0.0.1' || parts[4] === '::1';
  }

  function filteredDescription(description) {
    const sdp = description.sdp.split('\r\n')
      .filter((line) => !line.startsWith('a=candidate:') || isAllowedCandidate(line))
      .join('\r\n');
    return { type: description.type, sdp };
  }

  function makeTile(id) {
    const tile = document.createElement('div');
    tile.className = 'tile';
    tile.dataset.peer = id;
    tile.dataset.state = 'new';
    const video = document.createElement('video');
    video.autoplay = true;
    video.playsInline = true;
    const overlay = document.createElement('div');
    overlay.className = 'preview-overlay';
    const name = document.createElement('span');
    name.className = 'badge';
    name.textContent = id;
    overlay.appendChild(name);
    tile.append(video, overlay);
    byId('remotes').appendChild(tile);
    return { tile, video };
  }

  function playRemote(video) {
    video.play().catch(function (err) {
      // Where sound needs a gesture first, the picture still shows; the
      // first click in the page brings the sound.
      if (err && err.name === 'NotAllowedError' && !video.muted) {
        video.muted = true;
        video.play().catch(function () {});
        document.addEventListener('click', function () {
          video.muted = false;
        }, { once: true });
      }
    });
  }

  function addPeer(id) {
    dropPeer(id);
    const pc = new RTCPeerConnection({ iceServers: [] });
    const { tile, video } = makeTile(id);
    const peer = { pc, tile, video, chain: Promise.resolve() };
    peers.set(id, peer);
    const kinds = new Set();
    if (localStream) {
      for (const track of localStream.getTracks()) {
        pc.addTrack(track, localStream);
        kinds.add(track.kind);
      }
    }
    peer.missingKinds = ['audio', 'video'].filter((kind) => !kinds.has(kind));
    pc.onicecandidate = function (e) {
      if (e.candidate && isAllowedCandidate(e.candidate.candidate)) {
        send({ type: 'signal', to: id, data: { candidate: e.candidate.toJSON() } });
      }
    };
    pc.ontrack = function (e) {
      const stream = e.streams[0] || new MediaStream([e.track]);
      if (video.srcObject !== stream) {
        video.srcObject = stream;
        playRemote(video);
      }
    };
    pc.onconnectionstatechange = function () {
      tile.dataset.state = pc.connectionState;
    };
    updatePeerCount();
    return peer;
  }

  function dropPeer(id) {
    const peer = peers.get(id);
    if (!peer) return;
    peers.delete(id);
    peer.pc.close();
    peer.video.srcObject = null;
    peer.tile.remove();
    updatePeerCount();
  }

  // Signals of one peer are handled one after the other, so that candidates
  // never overtake the description they belong to.
  function queue(peer, step) {
    peer.chain = peer.chain.then(step).catch(function (err) {
      console.warn('call: signalling with a peer failed:', errorName(err), err && err.message);
    });
  }

  function offerTo(id) {
    const peer = addPeer(id);
    queue(peer, async function () {
      // Without a camera or microphone of its own the page still receives.
      for (const kind of peer.missingKinds) peer.pc.addTransceiver(kind, { direction: 'recvonly' });
      await peer.pc.setLocalDescription(await peer.pc.createOffer());
      send({ type: 'signal', to: id, data: { description: filteredDescription(peer.pc.localDescription) } });
    });
  }

  function onSignal(from, data) {
    if (!data || typeof data !== 'object') return;
    const description = data.description;
    if (description && description.type === 'offer') {
      // An offer always starts the connection afresh: only a newcomer offers.
      const peer = addPeer(from);
      queue(peer, async function () {
        await peer.pc.setRemoteDescription(description);
        await peer.pc.setLocalDescription(await peer.pc.createAnswer());
        send({ type: 'signal', to: from, data: { description: filteredDescription(peer.pc.localDescription) } });
      });
      return;
    }
    const peer = peers.get(from);
    if (!peer) return;
    if (description && description.type === 'answer') {
      queue(peer, function () { return peer.pc.setRemoteDescription(description); });
    } else if (data.candidate) {
      queue(peer, function () { return peer.pc.addIceCandidate(data.candidate); });
    }
  }

  function onServerMessage(event) {
    let msg;
    try {
      msg = JSON.parse(event.data);
    } catch (err) {
      return;
    }
    if (!msg || typeof msg.type !== 'string') return;
    if (msg.type === 'peers' && Array.isArray(msg.peers)) {
      setCall('joined', '');
      updatePeerCount();
      // The newcomer offers to everyone already there.
      for (const id of msg.peers) if (typeof id === 'string' && id !== userId) offerTo(id);
    } else if (msg.type === 'join' && typeof msg.id === 'string') {
      // A participant that comes back gets a fresh connection from its offer.
      dropPeer(msg.id);
    } else if (msg.type === 'leave' && typeof msg.id === 'string') {
      dropPeer(msg.id);
    } else if (msg.type === 'signal' && typeof msg.from === 'string') {
      onSignal(msg.from, msg.data);
    }
  }

  function dropAllPeers() {
    for (const id of [...peers.keys()]) dropPeer(id);
  }

  function joinCall() {
    const config = callConfig();
    if (!config || !config.signalingUrl) return; // a call of one, as without a server
    if (!roomId || !userId) {
      setCall('refused', 'No call: the room or user id is missing');
      return;
    }
    const address = signalingAddress(config.signalingUrl, config.key);
    if (!address) {
      setCall('refused', 'No call: the call server must be a ws:// address on this machine');
      return;
    }
    if (typeof RTCPeerConnection !== 'function') {
      setCall('refused', 'No call: this browser has no WebRTC');
      return;
    }
    setCall('joining', 'Joining the call…');
    socket = new WebSocket(address);
    socket.addEventListener('message', onServerMessage);
    socket.addEventListener('close', function (e) {
      socket = null;
      if (document.body.dataset.call === 'left') return;
      dropAllPeers();
      if (e.code === 4000) setCall('replaced', 'This user joined the call from another window');
      else setCall('unreachable', 'Call server unreachable: alone in the call');
    });
  }

  // Says goodbye while the page can still speak: the others drop this
  // participant at once instead of waiting for its connections to time out.
  function hangUp() {
    if (document.body.dataset.call === 'alone') return;
    send({ type: 'leave' });
    if (socket) socket.close(1000);
    socket = null;
    dropAllPeers();
    setCall('left', 'You left the call');
  }

  // ---- the camera ----------------------------------------------------------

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
    localStream = stream;
    watchPlayback(video);
    video.srcObject = stream;
    try {
      await video.play();
    } catch (err) {
      // An interrupted play() is retried by autoplay; the timeout covers the rest.
      if (!err || err.name !== 'AbortError') cameraFailed(err);
    }
  }

  function leaveCall() {
    hangUp();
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

  showIds();
  if (bridge()) byId('bridge-status').textContent = 'Bridge ready';
  byId('leave-call').addEventListener('click', leaveCall);
  // The shell navigates the page away before its window goes (close button,
  // SIGTERM, the page's own close), so this runs on every way out.
  window.addEventListener('pagehide', hangUp);
  // The call starts once the camera has answered either way, so that every
  // connection carries the tracks there are.
  startCamera().then(joinCall, joinCall);
})();
