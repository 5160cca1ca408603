// "Open…" and "Save…": the shell's open and save panels, answered through a named callback.
(function () {
  var win = (window.oriole || window.hostkitjs || window.KLXLabJs || {}).window;
  var out = document.getElementById('panel-answer');
  window.demoPanelAnswer = function (answer) {
    out.textContent = JSON.stringify(answer, null, 2);
  };
  function wire(id, operation, options) {
    var button = document.getElementById(id);
    if (!win || typeof win[operation] !== 'function') {
      button.disabled = true;
      return;
    }
    button.addEventListener('click', function () {
      win[operation](JSON.stringify(options));
    });
  }
  wire('panel-open', 'openFile', {
    callback: 'demoPanelAnswer', title: 'Open pictures or text', allowMulSelection: true,
    types: ['png', 'jpg', 'txt'], enableFileFormatCombox: true, label: 'Show:',
  });
  var path = (window.oriole || {}).path;
  wire('panel-save', 'saveFile', {
    callback: 'demoPanelAnswer', title: 'Save a note', fileName: 'note.txt', types: ['txt', 'md'],
    directory: path ? path.tempDir() : '',
    panelMessage: 'An existing file you choose is removed, for the page to write it anew. ' +
                  'This demo writes nothing.',
  });
})();
