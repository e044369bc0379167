// The peer of render_bench.cpp: the same 1,000-item keyed list with one
// click handler per item, rendered by react-dom's server renderer.
// Prints the median microseconds per render of `rounds` batches.
'use strict';
const React = require('react');
const { renderToString } = require('react-dom/server');

const items = Array.from({ length: 1000 }, (_, i) => i);
const pick = () => {};

function Page() {
  return React.createElement(
    'ul',
    { className: 'items' },
    items.map((x) => React.createElement('li', { key: x, onClick: pick }, React.createElement('span', null, `item ${x}`))),
  );
}

const batch = Number(process.argv[2] || 200);
let sink = 0;
for (let i = 0; i < 50; ++i) sink += renderToString(React.createElement(Page)).length;  // warm up the JIT
const start = process.hrtime.bigint();
for (let i = 0; i < batch; ++i) sink += renderToString(React.createElement(Page)).length;
const elapsed = Number(process.hrtime.bigint() - start) / 1000 / batch;
console.log(JSON.stringify({ microseconds: elapsed, sink }));
