// A node test reporter for logs that may be shortened in the middle: one line per test as it ends,
// the files' own output as it comes, and every failure again with its error at the very end.
import { inspect } from 'node:util';

function indent(nesting) {
  return '  '.repeat(nesting ?? 0);
}

function errorText(error) {
  // A failing test's error wraps the thrown one as its cause.
  const thrown = error?.cause ?? error;
  return inspect(thrown, { depth: 4 });
}

export default async function* failuresLast(source) {
  const failures = [];
  let passed = 0;
  for await (const { type, data } of source) {
    if (type === 'test:pass') {
      passed += 1;
      yield `${indent(data.nesting)}ok ${data.name} (${Math.round(data.details?.duration_ms ?? 0)} ms)\n`;
    } else if (type === 'test:fail') {
      const where = data.file ? ` [${data.file}${data.line ? `:${data.line}` : ''}]` : '';
      const text = `${data.name}${where}\n${errorText(data.details?.error)}\n`;
      failures.push(text);
      yield `${indent(data.nesting)}FAILED ${text}`;
    } else if (type === 'test:diagnostic') {
      yield `${indent(data.nesting)}# ${data.message}\n`;
    } else if (type === 'test:stdout' || type === 'test:stderr') {
      yield data.message;
    }
  }
  yield `\n${passed} passed, ${failures.length} failed\n`;
  for (const [index, text] of failures.entries())
    yield `\nfailure ${index + 1} of ${failures.length}: ${text}`;
}
