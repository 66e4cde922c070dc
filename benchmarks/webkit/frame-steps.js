// Times the page's own steps in WebKitGTK, injected before the stand-in
// bridge by webkit-page-cost.py when TARN6_FRAME_STEPS is set. Release
// WebKitGTK has no symbols and no trace marks, so the steps are timed from
// the page itself:
//   script   every timer, interval and animation-frame callback (the page's
//            message handling and its canvas drawing)
//   style    style forced at the end of each callback (getComputedStyle)
//   layout   layout forced after it (offsetHeight), so WebKit's own update
//            finds both done
//   render   from the end of a frame's last animation-frame callback to a
//            task posted from it: the rest of WebKit's rendering update, the
//            painting into the shared-memory bitmap and its hand-over message
// Every callback that is not an animation frame asks for one, so each
// rendering update that follows the page's work is timed. The totals are
// read by the bench through window.__tarn6FrameSteps.
(() => {
  const totals = { script: 0, style: 0, layout: 0, render: 0, frames: 0 };
  const nativeTimeout = window.setTimeout.bind(window);
  const nativeInterval = window.setInterval.bind(window);
  const nativeFrame = window.requestAnimationFrame.bind(window);
  const channel = new MessageChannel();
  let lastFrameEnd = 0;
  let renderPosted = false;
  let probeAsked = false;

  channel.port1.onmessage = () => {
    totals.render += performance.now() - lastFrameEnd;
    totals.frames += 1;
    renderPosted = false;
  };

  const settle = () => {
    const t0 = performance.now();
    if (document.body) getComputedStyle(document.body).color;
    const t1 = performance.now();
    if (document.body) document.body.offsetHeight;
    const t2 = performance.now();
    totals.style += t1 - t0;
    totals.layout += t2 - t1;
  };

  const run = (fn, self, args) => {
    const start = performance.now();
    try {
      return typeof fn === 'function' ? fn.apply(self, args) : undefined;
    } finally {
      totals.script += performance.now() - start;
      settle();
    }
  };

  const inFrame = (fn) => function (...args) {
    const result = run(fn, this, args);
    lastFrameEnd = performance.now();
    if (!renderPosted) {
      renderPosted = true;
      channel.port2.postMessage(0);
    }
    return result;
  };

  const askProbe = () => {
    if (probeAsked) return;
    probeAsked = true;
    nativeFrame(inFrame(() => { probeAsked = false; }));
  };

  const inTask = (fn) => function (...args) {
    const result = run(fn, this, args);
    askProbe();
    return result;
  };

  window.requestAnimationFrame = (fn) => nativeFrame(inFrame(fn));
  window.setTimeout = (fn, ...rest) => nativeTimeout(inTask(fn), ...rest);
  window.setInterval = (fn, ...rest) => nativeInterval(inTask(fn), ...rest);
  window.__tarn6FrameSteps = () => ({ ...totals });
})();
