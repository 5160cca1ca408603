// The checksum card: oriole.window.execBuildInTask runs the shell's ChecksumTask on a worker;
// the digest comes back later to the function named by passBack. One request at a time, so a
// slower earlier digest never overwrites a later one.
(function () {
  var win = (window.oriole || {}).window;
  var input = document.getElementById('checksum-text');
  var out = document.getElementById('checksum-out');
  if (!win || typeof win.execBuildInTask !== 'function') {
    out.textContent = 'not available in this build';
    input.disabled = true;
    return;
  }
  var busy = false, again = false;
  function request() {
    busy = true;
    win.execBuildInTask(JSON.stringify({
      className: 'ChecksumTask', useThread: true, callMethod: 'sha256',
      arguments: { text: input.value }, passBack: 'demoChecksumDone'
    }));
  }
  window.demoChecksumDone = function (report) {
    busy = false;
    if (again) {
      again = false;
      request();
      return;
    }
    out.textContent = report.success ? 'sha256 ' + report.digest : report.error;
  };
  input.addEventListener('input', function () {
    if (busy) again = true; else request();
  });
  request();
})();
