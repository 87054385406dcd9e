// page: the status line beside the canvas.
mergeInto(LibraryManager.library, {
  quorvel_page_status: function (text) {
    const line = document.getElementById('status');
    const words = UTF8ToString(text);
    line.textContent = words;
    line.style.display = words ? 'block' : 'none';
  },
});
