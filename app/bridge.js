// Gives the viewer page the same message channel on every platform:
// window.webkit.messageHandlers.cogwright.postMessage(body), carried over QWebChannel.
(function () {
  var waiting = [];
  var bridge = null;
  function send(body) { bridge.postMessage(JSON.stringify(body)); }
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.cogwright = {
    postMessage: function (body) {
      if (bridge) send(body); else waiting.push(body);
    }
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.cogwright;
    waiting.splice(0).forEach(send);
  });
})();
