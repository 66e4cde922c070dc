// The bench itself: its bridge stand-in, its file server and its guard
// against requests leaving loopback. Later page tests rely on all three.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBench } from './bench.mjs';

const bench = useBench();

describe('bridge stand-in', () => {
  let view;
  before(async () => { view = await bench.open({ bridge: true }); });
  after(() => view.close());

  it('offers the bridge operations of the web view', async () => {
    const shape = await view.page.evaluate(() => Object.keys(window.__JUCE__.backend).sort());
    assert.deepEqual(shape, ['addEventListener', 'emitEvent', 'removeEventListener']);
  });

  it('records what the page emits, as sent over the wire', async () => {
    const before = (await view.emitted()).length;
    await view.page.evaluate(() => {
      const payload = { eventType: 'valueChanged', value: 4.5, skip: undefined };
      window.__JUCE__.backend.emitEvent('__juce__sliderthresholdDb', payload);
      payload.value = 9; // later changes must not alter what was sent
      window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'exportLog', params: [], resultId: 0 });
    });
    assert.deepEqual((await view.emitted()).slice(before), [
      { eventId: '__juce__sliderthresholdDb', payload: { eventType: 'valueChanged', value: 4.5 } },
      { eventId: '__juce__invoke', payload: { name: 'exportLog', params: [], resultId: 0 } },
    ]);
  });

  it('delivers events to the page\'s listeners until they are removed', async () => {
    const own = await view.listenerCount('analyzerUpdate'); // the page's own listener
    await view.page.evaluate(() => {
      window.__got = [];
      const backend = window.__JUCE__.backend;
      window.__token = backend.addEventListener('analyzerUpdate', (p) => window.__got.push(['a', p]));
      backend.addEventListener('analyzerUpdate', (p) => window.__got.push(['b', p.bar]));
      backend.addEventListener('__juce__complete', (p) => window.__got.push(['c', p]));
    });
    assert.equal(await view.listenerCount('analyzerUpdate'), own + 2);
    assert.equal(await view.send('analyzerUpdate', { bar: 17 }), own + 2);
    assert.equal(await view.send('nobodyListens', {}), 0);
    await view.page.evaluate(() => window.__JUCE__.backend.removeEventListener(window.__token));
    assert.equal(await view.send('analyzerUpdate', { bar: 18 }), own + 1);
    assert.deepEqual(await view.page.evaluate(() => window.__got), [['a', { bar: 17 }], ['b', 17], ['b', 18]]);
  });

  it('is absent unless asked for, so the page runs as outside the plug-in', async () => {
    const plain = await bench.open();
    try {
      assert.equal(await plain.page.evaluate(() => typeof window.__JUCE__), 'undefined');
    } finally {
      await plain.close();
    }
  });
});

describe('server and network guard', () => {
  it('serves the five page files with their types and nothing else', async () => {
    const { server } = bench;
    const get = async (name) => {
      const res = await fetch(server.url + name);
      return [res.status, res.headers.get('content-type')];
    };
    assert.deepEqual(await get(''), [200, 'text/html; charset=utf-8']);
    assert.deepEqual(await get('app.js'), [200, 'text/javascript; charset=utf-8']);
    assert.deepEqual(await get('app.css'), [200, 'text/css; charset=utf-8']);
    assert.deepEqual(await get('pellu_tarn6_idle.png'), [200, 'image/png']);
    assert.deepEqual(await get('pellu_tarn6_alert.png'), [200, 'image/png']);
    for (const name of ['art/pellu_tarn6_idle.svg', '../package.json', '%2e%2e/package.json', 'favicon.ico']) {
      assert.equal((await get(name))[0], 404, name);
    }
  });

  it('blocks and records requests that leave the server', async () => {
    const view = await bench.open();
    try {
      const outcome = await view.page.evaluate(() => fetch('http://203.0.113.9/x.css').then(() => 'loaded', () => 'blocked'));
      assert.equal(outcome, 'blocked');
      assert.deepEqual(view.foreignRequests, ['http://203.0.113.9/x.css']);
    } finally {
      await view.close();
    }
  });
});
