// A page that uses every member of the root, plain and through promises: the typings must
// hold it under --strict.
import orioleAsync from '../../sdk/oriole-async.js';
import type { OrioleRoot, OrioleWindowController } from '../../sdk/oriole';

export async function everyMember(): Promise<string[]> {
  const seen: string[] = [];
  // The three names of the root are one object.
  const roots: OrioleRoot[] = [oriole, hostkitjs, KLXLabJs];
  seen.push(String(roots.length));

  oriole.sound.play('Glass');
  oriole.dock.setBadge('3');
  const badge: string | null = oriole.dock.badge;
  seen.push(badge ?? '');
  oriole.growl.notify(JSON.stringify({ title: 'Hello' }));
  oriole.notice.notify(JSON.stringify({ title: 'Hello', body: 'there' }));
  seen.push(oriole.path.homeDir(), oriole.path.getFileName('/tmp/a.txt'));
  const exists: boolean = oriole.path.pathIsExist('/tmp');
  seen.push(String(exists));
  oriole.clipboard.copy('copied');
  seen.push(oriole.clipboard.paste());
  seen.push(oriole.app.getAppName(), oriole.app.getAppVersion(), String(oriole.app.getNowTimeStamp()));
  seen.push(oriole.window.getSize());
  oriole.window.resize(JSON.stringify({ width: 800, height: 600 }));
  const height: number = oriole.fonts.defaultLineHeightForFont('DejaVu Sans', 12);
  seen.push(String(height));
  const item = oriole.menu.addItem('Open', 'o', 'onOpen', 0);
  seen.push(String(item !== null));
  const mainMenuItem = oriole.mainMenu.getItem(0);
  seen.push(String(mainMenuItem !== null));
  oriole.menuitems_settings.setWebMenuItemsSettings(JSON.stringify({}));
  oriole.binaryFileWriter.writeTextToFile(
    JSON.stringify({ filePath: '/tmp/a.txt', text: 'text', callback: 'onWritten' }));
  seen.push(String(oriole.iap.canMakePayments()));
  const requested: OrioleWindowController | null = oriole.requestedWindow;
  seen.push(String(requested === null));

  // Operations that answer through a callback, as promises.
  const chosen = await orioleAsync.window.openFile({ types: ['txt'], allowMulSelection: true });
  if (chosen.success) {
    for (const record of chosen.filesArray ?? []) seen.push(record.filePath ?? '');
  }
  const late = await orioleAsync.window.openFile({}, { timeout: 60_000 });
  seen.push(String(late.filesCount ?? 0));
  return seen;
}
