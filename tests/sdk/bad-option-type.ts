// A page that passes a number where an option wants text: the typings must refuse it.
import oriole from '../../sdk/oriole-async.js';

export async function chooseWithANumberForATitle() {
  return oriole.window.openFile({ title: 42 });
}
