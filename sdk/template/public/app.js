// @ts-check
/// <reference path="./oriole.d.ts" />
import oriole from './oriole-async.js';

const bridge = globalThis.oriole;
const element = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));

// Plain calls answer at once.
element('name').textContent = bridge
  ? `${bridge.app.getAppName()} ${bridge.app.getAppVersion()}`
  : 'No bridge: open this page in its app (./x run).';

// Calls that answer through a callback are promises through oriole-async.js.
export async function openOne() {
  const answer = await oriole.window.openFile({ canChooseFiles: true, allowMulSelection: false });
  if (!answer.success) return null;
  const [record] = answer.filesArray ?? [];
  return record ?? null;
}

element('open').addEventListener('click', async () => {
  const record = await openOne();
  element('chosen').textContent = record
    ? JSON.stringify(record, null, 2)
    : 'Nothing chosen.';
});

// For a look from the web inspector (enableDeveloperDebug in project.json).
Object.assign(window, { openOne });
