(function () {
  function $(id) { return document.getElementById(id); }
  function showSize() { $('page-size').textContent = innerWidth + ' × ' + innerHeight; }
  showSize();
  addEventListener('resize', showSize);
  $('dpr').textContent = String(devicePixelRatio);
  $('ua').textContent = navigator.userAgent;
  var bridge = window.oriole || window.hostkitjs || window.KLXLabJs;
  $('bridge').textContent = bridge ? 'connected' : 'not published in this build';

  var notes = $('notes');
  notes.value = localStorage.getItem('demo.notes') || '';
  notes.addEventListener('input', function () {
    localStorage.setItem('demo.notes', notes.value);
    $('saved').textContent = 'Saved at ' + new Date().toLocaleTimeString();
  });
})();
