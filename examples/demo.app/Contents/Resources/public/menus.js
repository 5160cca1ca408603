// A menu of the demo's own in the menu bar, built from script through oriole.menu. The menu
// outlives a reload of the page, so a reloaded page finds its items again and attaches its
// own functions to them.
(function () {
  function $(id) { return document.getElementById(id); }
  var bridge = window.oriole || window.hostkitjs || window.KLXLabJs;
  var bar = bridge && bridge.menu;
  if (!bar || typeof bar.addItem !== 'function') {
    $('menu-status').textContent = 'not available in this build';
    return;
  }
  var picks = 0;
  function picked(title) {
    $('menu-last').textContent = title;
    $('menu-count').textContent = String(++picks);
  }
  var top = bar.getItem('Demo') || bar.addItem('Demo', '', undefined, 0);
  var menu = top.submenu() || top.addSubmenu();
  // [title, key text]: cmd is Control here, opt and alt are Alt.
  var items = [['Say Hello', 'cmd+shift+h'], ['Say Goodbye', 'cmd+opt+g']];
  items.forEach(function (entry) {
    var item = menu.getItem(entry[0]) || menu.addItem(entry[0], entry[1], undefined, 0);
    item.setCallback(picked);
  });
  var notes = menu.getItem('Clear Notes');
  if (!notes) {
    menu.addSeparator();
    notes = menu.addItem('Clear Notes', '', undefined, 0);
  }
  notes.setCallback(function (title) {
    $('notes').value = '';
    localStorage.removeItem('demo.notes');
    picked(title);
  });
  var enabled = true;
  $('menu-toggle').addEventListener('click', function () {
    enabled = !enabled;
    if (enabled) notes.enable(); else notes.disable();
    $('menu-toggle').textContent = enabled ? 'Disable “Clear Notes”' : 'Enable “Clear Notes”';
  });
  $('menu-status').textContent = 'Demo menu ready: Ctrl+Shift+H, Ctrl+Alt+G';
})();
