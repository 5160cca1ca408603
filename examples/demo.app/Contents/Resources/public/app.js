(function () {
  function $(id) { return document.getElementById(id); }
  function showSize() { $('page-size').textContent = innerWidth + ' × ' + innerHeight; }
  showSize();
  addEventListener('resize', showSize);
  $('dpr').textContent = String(devicePixelRatio);
  $('ua').textContent = navigator.userAgent;
  var bridge = window.oriole || window.hostkitjs || window.KLXLabJs;
  $('bridge').textContent = bridge ? 'connected' : 'not published in this build';

  // Window controls: geometry answers are JSON texts; an operation this build lacks is absent.
  var win = bridge && bridge.window;
  function parse(text) {
    try { return JSON.parse(text); } catch (e) { return null; }
  }
  function sizeText(size) {
    if (!size) return '–';
    if (size.width > 1e30) return 'none';
    return Math.round(size.width) + ' × ' + Math.round(size.height);
  }
  function showWindow() {
    if (!win || typeof win.getSize !== 'function') {
      $('win-size').textContent = 'not available in this build';
      return;
    }
    var origin = parse(win.getOrigin());
    $('win-size').textContent = sizeText(parse(win.getSize()));
    $('win-origin').textContent = origin ? Math.round(origin.x) + ', ' + Math.round(origin.y) : '–';
    $('win-limits').textContent =
        sizeText(parse(win.getMinSize())) + ' / ' + sizeText(parse(win.getMaxSize()));
    $('win-maximized').textContent = win.isMaximized() ? 'yes' : 'no';
  }
  Array.prototype.forEach.call(document.querySelectorAll('#window-controls button'), function (button) {
    var op = button.getAttribute('data-op');
    if (!win || typeof win[op] !== 'function') {
      button.disabled = true;
      return;
    }
    button.addEventListener('click', function () {
      var arg = button.getAttribute('data-arg');
      if (arg) win[op](arg); else win[op]();
      var restoreAfter = button.getAttribute('data-restore-after');
      if (restoreAfter) setTimeout(function () { win.restore(); }, Number(restoreAfter));
      setTimeout(showWindow, 300);
    });
  });
  showWindow();
  addEventListener('resize', showWindow);

  var path = bridge && bridge.path;
  if (path) {
    $('place-home').textContent = path.homeDir();
    $('place-documents').textContent = path.documentsDir();
    $('place-data').textContent = path.appDataHomeDir();
    $('place-temp').textContent = path.tempDir();
    $('place-ui').textContent = path.appUIDirPath();
    var expand = function () { $('macro-out').textContent = path.getUpdateEnvString($('macro').value) || '–'; };
    $('macro').addEventListener('input', expand);
    expand();
  }

  var eventCount = 0;
  document.addEventListener('orientationchange', function () {
    $('event-count').textContent = String(++eventCount);
    $('event-last').textContent = new Date().toLocaleTimeString() + ' (' + innerWidth + ' × ' + innerHeight + ')';
  });

  var notes = $('notes');
  notes.value = localStorage.getItem('demo.notes') || '';
  notes.addEventListener('input', function () {
    localStorage.setItem('demo.notes', notes.value);
    $('saved').textContent = 'Saved at ' + new Date().toLocaleTimeString();
  });
})();
