// camera: the browser's camera (the rear one on a phone) in a hidden
// video element, from open until close; its newest picture drawn into a
// canvas when asked for.
mergeInto(LibraryManager.library, {
  $QuorvelCamera: {
    video: null,
    canvas: null,
    frames: 0,   // pictures the element has presented
    time: -1,    // without requestVideoFrameCallback: the last time seen
    failed: '',
    text: 0,     // the last error handed out, in the module's memory
    leaving: null,
  },

  quorvel_camera_open__deps: ['$QuorvelCamera'],
  quorvel_camera_open: function () {
    const c = QuorvelCamera;
    if (c.video) return;
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    video.setAttribute('playsinline', '');
    c.video = video;
    c.failed = '';
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      c.failed = 'this browser gives the page no camera (a page needs https for one)';
      return;
    }
    if (!c.leaving) {
      // Leaving the page lets the camera go at once, not when the page is collected.
      c.leaving = () => _quorvel_camera_close();
      window.addEventListener('pagehide', c.leaving);
    }
    if (video.requestVideoFrameCallback) {
      const count = () => { if (c.video !== video) return; c.frames++; video.requestVideoFrameCallback(count); };
      video.requestVideoFrameCallback(count);
    }
    navigator.mediaDevices.getUserMedia({
      audio: false,
      video: { facingMode: { ideal: 'environment' }, width: { ideal: 1280 }, height: { ideal: 720 } },
    }).then((stream) => {
      // Closed while the browser was asking: the stream goes at once.
      if (c.video !== video) { stream.getTracks().forEach((t) => t.stop()); return; }
      video.srcObject = stream;
      return video.play();
    }).catch((e) => { if (c.video === video) c.failed = 'the camera could not be opened: ' + ((e && e.message) || e); });
  },

  // The stream's tracks stopped (the browser's camera light goes out); the
  // picture count goes on, so that a picture of the camera opened again is
  // never taken for one seen before.
  quorvel_camera_close__deps: ['$QuorvelCamera'],
  quorvel_camera_close: function () {
    const c = QuorvelCamera;
    const video = c.video;
    c.video = null;
    c.time = -1;
    if (!video) return;
    if (video.srcObject) video.srcObject.getTracks().forEach((t) => t.stop());
    video.srcObject = null;
  },

  quorvel_camera_frame__deps: ['$QuorvelCamera'],
  quorvel_camera_frame: function (width, height) {
    const c = QuorvelCamera;
    if (c.failed) return -1;
    const v = c.video;
    if (!v || v.readyState < 2 || !v.videoWidth || !v.videoHeight) return 0;
    if (!v.requestVideoFrameCallback && v.currentTime !== c.time) {
      c.time = v.currentTime;
      c.frames++;
    }
    HEAP32[width >> 2] = v.videoWidth;
    HEAP32[height >> 2] = v.videoHeight;
    return c.frames > 0 ? c.frames : 1;
  },

  quorvel_camera_pixels__deps: ['$QuorvelCamera'],
  quorvel_camera_pixels: function (rgba, width, height) {
    const c = QuorvelCamera;
    if (!c.canvas) c.canvas = document.createElement('canvas');
    if (c.canvas.width !== width) c.canvas.width = width;
    if (c.canvas.height !== height) c.canvas.height = height;
    const ctx = c.canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(c.video, 0, 0, width, height);
    HEAPU8.set(ctx.getImageData(0, 0, width, height).data, rgba);
  },

  quorvel_camera_error__deps: ['$QuorvelCamera', 'free'],
  quorvel_camera_error: function () {
    if (QuorvelCamera.text) _free(QuorvelCamera.text);
    QuorvelCamera.text = allocateUTF8(QuorvelCamera.failed);
    return QuorvelCamera.text;
  },
});
