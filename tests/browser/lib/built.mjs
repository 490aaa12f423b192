// What the client evaluates in its pages, as its own builders write it: the script dump
// (tests/unit/webui/script_dump.cc) prints the builders' output for the values given.
import { existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

const DUMP = join(process.env.TPN_BUILD_DIR || 'build', 'tests/unit/webui/webui_script_dump');

// The builder's output for `kind` and its arguments (see the dump's usage line). Throws when
// the dump is not built: a browser test never falls back to a script of its own making.
export function built(kind, ...args) {
  if (!existsSync(DUMP)) throw new Error(`${DUMP} is not built`);
  return execFileSync(DUMP, [kind, ...args.map(String)], { encoding: 'utf8' });
}

// Texts that a file name, a version or a release note may carry. Each must reach the page as
// the same characters, shown as text: no markup made, no code run (a run sets window.hit).
export const HOSTILE_TEXTS = [
  'a"b\\c\'d',
  '\\"\\\\\\',
  '"); window.hit=1; ("',
  "'); window.hit=1; ('",
  '<img src=x onerror="window.hit=1"><b>tebal</b>',
  '</script><script>window.hit=1</script>',
  '<!--<script> ]]> ${window.hit=1}`',
  'line\u2028sep\u2029end',
  'baris\nkedua\ttab\r',
  'grafik émiten 日本 加载中 📈👩‍💻',
  'تقرير الأرباح \u202Eabc\u202C שלום',
];
