// Node's side of url_bench: times `new URL(input[, base])` over the sets in the given JSON file
// ({"sets": {"name": [[input], [input, base], ...]}}) and prints {"name": ns_per_url, ...}.
import { readFileSync } from 'node:fs';

const { sets, rounds, minMs } = JSON.parse(readFileSync(process.argv[2], 'utf8'));
let sink = 0;

function pass(items) {
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    try {
      const u = item.length === 2 ? new URL(item[0], item[1]) : new URL(item[0]);
      sink += u.href.length;
    } catch {
      sink += 1;
    }
  }
}

const result = {};
for (const [name, items] of Object.entries(sets)) {
  for (let i = 0; i < 5; i++) pass(items);  // warm-up: let the JIT settle
  let best = Infinity;
  for (let r = 0; r < rounds; r++) {
    let count = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    do {
      pass(items);
      count += items.length;
      elapsed = Number(process.hrtime.bigint() - start);
    } while (elapsed < minMs * 1e6);
    best = Math.min(best, elapsed / count);
  }
  result[name] = best;
}
result.sink = sink;
console.log(JSON.stringify(result));
