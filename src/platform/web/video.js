// video: the clips in video elements (id "video-N", drawn into the canvas
// by display.js), each doing what its player in the module says.
mergeInto(LibraryManager.library, {
  $QuorvelVideo: { next: 1 },

  quorvel_video_open__deps: ['$QuorvelVideo'],
  quorvel_video_open: function (url) {
    const number = QuorvelVideo.next++;
    const video = document.createElement('video');
    video.id = 'video-' + number;
    video.src = UTF8ToString(url);
    video.preload = 'auto';
    video.playsInline = true;
    video.setAttribute('playsinline', '');
    // In the page, so that the browser decodes it, but out of sight: the
    // canvas shows it.
    video.style.cssText = 'position:fixed;left:0;top:0;width:2px;height:2px;opacity:0;pointer-events:none';
    document.body.appendChild(video);
    return number;
  },

  quorvel_video_follow: function (number, playing, seconds, slack) {
    const video = document.getElementById('video-' + number);
    if (!video) return;
    if (video.readyState >= 1 && Math.abs(video.currentTime - seconds) > slack) video.currentTime = seconds;
    if (playing && video.paused && !video.ended) {
      // A browser that will not play sound before the attendee has touched
      // the page plays the picture alone.
      video.play().catch(() => { video.muted = true; return video.play(); }).catch(() => {});
    } else if (!playing && !video.paused) {
      video.pause();
    }
  },

  quorvel_video_close: function (number) {
    const video = document.getElementById('video-' + number);
    if (!video) return;
    video.pause();
    video.removeAttribute('src');
    video.load();
    video.remove();
  },
});
