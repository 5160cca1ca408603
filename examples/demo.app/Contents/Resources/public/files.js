// The file panel: file operations of oriole.window in a play folder of the app's data folder.
// Each operation takes a JSON text of options and answers the callback named in it.
(function () {
  function $(id) { return document.getElementById(id); }
  var bridge = window.oriole || window.hostkitjs || window.KLXLabJs;
  var win = bridge && bridge.window;
  var buttons = document.querySelectorAll('#files button');
  if (!win || typeof win.copyFile !== 'function' || !bridge.path) {
    $('files-dir').textContent = 'not available in this build';
    Array.prototype.forEach.call(buttons, function (b) { b.disabled = true; });
    return;
  }
  var dir = bridge.path.appDataHomeDir() + '/Play';
  $('files-dir').textContent = dir;
  win.createDir(JSON.stringify({ path: dir }));

  window.demoFilesAnswer = function (answer) {
    $('files-out').textContent = JSON.stringify(answer);
    refresh();
  };
  function call(op, options) {
    options.callback = 'demoFilesAnswer';
    return win[op](JSON.stringify(options));
  }
  function item() { return dir + '/' + $('files-name').value; }
  function target() { return dir + '/' + $('files-to').value; }
  function isFolder(p) { return bridge.path.checkPathIsDir(p); }

  function refresh() {
    var list = $('files-list');
    list.textContent = '';
    var found = JSON.parse(win.findFile(JSON.stringify({ dir: dir, fileName: $('files-filter').value || '.' })));
    (found.files || []).forEach(function (name) {
      var li = document.createElement('li');
      li.textContent = name;
      li.style.cursor = 'pointer';
      li.addEventListener('click', function () { $('files-name').value = name; });
      list.appendChild(li);
    });
    if (!list.firstChild) list.textContent = 'no names with that text';
  }

  var actions = {
    createEmptyFile: function () { call('createEmptyFile', { path: item() }); },
    createDir: function () { call('createDir', { path: item() }); },
    copy: function () {
      call(isFolder(item()) ? 'copyDir' : 'copyFile', { src: item(), dest: target() });
    },
    move: function () {
      call(isFolder(item()) ? 'moveDir' : 'moveFile', { src: item(), dest: target() });
    },
    remove: function () { call(isFolder(item()) ? 'removeDir' : 'removeFile', { path: item() }); },
    getFileInfo: function () { call('getFileInfo', { filePath: item() }); },
    previewFile: function () { call('previewFile', { filePath: item() }); },
    revealInFinder: function () { call('revealInFinder', { filePath: [item()] }); },
    capture: function () {
      call('capture', { filePath: dir + '/screen-' + Date.now() + '.png' });
    }
  };
  Array.prototype.forEach.call(buttons, function (button) {
    button.addEventListener('click', function () { actions[button.getAttribute('data-files')](); });
  });
  $('files-filter').addEventListener('input', refresh);
  refresh();
})();
