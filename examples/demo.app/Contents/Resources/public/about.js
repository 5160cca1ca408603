// The About panel: the application's identity and a few desktop facts from oriole.app, and
// the desktop's events as they arrive.
(function () {
  function $(id) { return document.getElementById(id); }
  var bridge = window.oriole || window.hostkitjs || window.KLXLabJs;
  var app = bridge && bridge.app;
  if (!app) {
    $('about-name').textContent = 'not available in this build';
    return;
  }
  function json(text, fallback) {
    try { return JSON.parse(text); } catch (e) { return fallback; }
  }
  $('about-name').textContent = app.getAppName();
  $('about-version').textContent = app.getAppVersion() + ' (' + app.getAppBuildVersion() + ')';
  $('about-id').textContent = app.getAppIdentifier();
  $('about-os').textContent = app.getAppRunOnOS() + (app.getSandboxEnable() ? ', sandboxed' : '');
  var argv = app.getAppArgv();
  $('about-argv').textContent = argv.length ? argv.join(' ') : '(none)';
  $('about-languages').textContent =
      json(app.curAppleSupportLanguagesJSONString(), []).join(', ') +
      ' — this app: ' + app.curUserLanguage();
  var fonts = json(app.getAvailableFonts(), {}).fonts || [];
  $('about-fonts').textContent = fonts.length + ' faces installed';
  $('about-ip').textContent = app.getLocalIP() || 'none';
  function showIdle() {
    $('about-idle').textContent = app.systemIdleTime().toFixed(1) + ' s (at ' +
        new Date(app.getNowTimeStamp() * 1000).toLocaleTimeString() + ')';
  }
  showIdle();
  setInterval(showIdle, 5000);

  var login = $('about-login');
  login.checked = app.isStartAtLogin();
  login.addEventListener('change', function () {
    app.setStartAtLogin(login.checked);
    login.checked = app.isStartAtLogin();
  });

  var home = app.getHomePageURL();
  $('about-home').disabled = !home;
  $('about-home').addEventListener('click', function () { app.open(home); });
  $('about-bounce').addEventListener('click', function () {
    // Attention is asked for while the window is in the background.
    setTimeout(function () { app.bounce(); }, 3000);
  });
  $('about-beep').addEventListener('click', function () { app.beep(); });

  var list = $('about-events');
  function received(e) {
    if (list.firstElementChild && list.firstElementChild.classList.contains('muted'))
      list.textContent = '';
    var item = document.createElement('li');
    var what = e.type;
    if (e.data) what += ': ' + e.data.localizedName + ' ' + e.data.bundleURL;
    item.textContent = new Date().toLocaleTimeString() + ' ' + what;
    list.insertBefore(item, list.firstChild);
    while (list.children.length > 8) list.removeChild(list.lastChild);
  }
  ['sleep', 'wake', 'appActivated'].forEach(function (name) {
    document.addEventListener(name, received);
  });
})();
