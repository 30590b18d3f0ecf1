// The viewer page: builds with a 3D view, AI connections and activity, settings. It talks
// to the engine's viewer server with the token it was opened with, and to the desktop app
// (when shown in its window) through the "cogwright" message channel.
import * as THREE from './three.module.js';
import { OrbitControls } from './OrbitControls.js';

const token = new URLSearchParams(location.search).get('token') || '';
const $ = (id) => document.getElementById(id);

const state = { builds: [], status: null, selected: null, app: null };

// ---- the server ------------------------------------------------------------------------

async function api(path, options = {}) {
  const headers = { 'X-Cogwright-Token': token, ...(options.body ? { 'Content-Type': 'application/json' } : {}) };
  const response = await fetch(path, { ...options, headers });
  const type = response.headers.get('Content-Type') || '';
  const body = type.startsWith('application/json') ? await response.json() : await response.arrayBuffer();
  if (!response.ok) throw new Error((body && body.error) || (body && body.refused) || `${response.status} ${response.statusText}`);
  return body;
}

const post = (path, body) => api(path, { method: 'POST', body: JSON.stringify(body || {}) });

// ---- the app's bridge ------------------------------------------------------------------

const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.cogwright;
function tellApp(message) {
  if (bridge) bridge.postMessage(message);
}

// ---- small helpers ---------------------------------------------------------------------

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const millimetres = (value) => (Math.round(value * 10) / 10).toLocaleString(undefined, { maximumFractionDigits: 1 });

function sizeText(build) {
  const size = build.measured && build.measured.bounds && build.measured.bounds.size;
  return Array.isArray(size) && size.length === 3 ? `${size.map(millimetres).join(' × ')} mm` : '';
}

function whenText(iso) {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return '';
  const seconds = (Date.now() - at.getTime()) / 1000;
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} h ago`;
  return at.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
}

function say(id, text, failed) {
  const node = $(id);
  node.textContent = text || '';
  node.classList.toggle('error', Boolean(failed));
}

// ---- views and location.hash -----------------------------------------------------------

// The engine names the views in its status; the first is shown when the address names none.
// Until the status has come nothing is shown: the start shows the address's view after it.
function show(view) {
  if (!state.status) return;
  const { views } = state.status;
  const [name, id] = (view || '').split('/');
  const current = views.includes(name) ? name : views[0];
  for (const each of views) $(`view-${each}`).hidden = each !== current;
  for (const link of document.querySelectorAll('.bar nav a')) link.classList.toggle('current', link.dataset.view === current);
  if (current === 'catalogue') showCatalogue();
  if (current === 'parts') {
    viewer.resize();
    if (id && id !== state.selected) select(id);
    else if (!id && !state.selected && state.builds.length) select(state.builds[0].id);
  }
  tellApp({ action: 'shown', view: view || current });
}

window.addEventListener('hashchange', () => show(location.hash.slice(1)));

// ---- the 3D view -----------------------------------------------------------------------

// An "MMV1" blob: the magic, three little-endian counts, then the vertex, normal and edge
// float arrays.
function parseMesh(buffer) {
  const view = new DataView(buffer);
  const magic = String.fromCharCode(...new Uint8Array(buffer, 0, 4));
  if (magic !== 'MMV1') throw new Error('not a mesh');
  const counts = [view.getUint32(4, true), view.getUint32(8, true), view.getUint32(12, true)];
  let offset = 16;
  const arrays = counts.map((count) => {
    const array = new Float32Array(buffer.slice(offset, offset + count * 4));
    offset += count * 4;
    return array;
  });
  return { vertices: arrays[0], normals: arrays[1], edges: arrays[2] };
}

class PartView {
  constructor(canvas) {
    this.canvas = canvas;
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.renderer.setClearColor(0x0e1013, 1);
    this.scene = new THREE.Scene();
    this.camera = new THREE.PerspectiveCamera(35, 1, 0.1, 10000);
    this.camera.up.set(0, 0, 1);
    this.scene.add(new THREE.HemisphereLight(0xdfe6ff, 0x30281e, 1.6));
    const key = new THREE.DirectionalLight(0xffffff, 1.6);
    key.position.set(1, -1.5, 2);
    this.camera.add(key);
    this.scene.add(this.camera);
    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.enableDamping = false;
    this.controls.addEventListener('change', () => this.render());
    this.part = null;
    new ResizeObserver(() => this.resize()).observe(canvas.parentElement);
  }

  resize() {
    const box = this.canvas.parentElement;
    if (!box.clientWidth || !box.clientHeight) return;
    this.renderer.setSize(box.clientWidth, box.clientHeight, false);
    this.camera.aspect = box.clientWidth / box.clientHeight;
    this.camera.updateProjectionMatrix();
    this.render();
  }

  clear() {
    if (!this.part) return;
    this.scene.remove(this.part);
    this.part.traverse((node) => {
      if (node.geometry) node.geometry.dispose();
      if (node.material) node.material.dispose();
    });
    this.part = null;
    this.render();
  }

  // What show() draws of build `id`: its mesh.
  async fetch(id) {
    return parseMesh(await api(`/api/builds/${encodeURIComponent(id)}/mesh`));
  }

  show(mesh) {
    this.clear();
    const group = new THREE.Group();
    const surface = new THREE.BufferGeometry();
    surface.setAttribute('position', new THREE.BufferAttribute(mesh.vertices, 3));
    surface.setAttribute('normal', new THREE.BufferAttribute(mesh.normals, 3));
    const material = new THREE.MeshStandardMaterial({
      color: 0xc9ced6, metalness: 0.15, roughness: 0.55, polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1,
    });
    group.add(new THREE.Mesh(surface, material));
    const edges = new THREE.BufferGeometry();
    edges.setAttribute('position', new THREE.BufferAttribute(mesh.edges, 3));
    group.add(new THREE.LineSegments(edges, new THREE.LineBasicMaterial({ color: 0x1b1f26 })));

    surface.computeBoundingBox();
    const bounds = surface.boundingBox;
    group.add(this.bed(bounds));
    this.part = group;
    this.scene.add(group);
    this.bounds = bounds;
    this.frame(bounds);
    return bounds;
  }

  // Back to the view the part opened with.
  reset() {
    if (this.part) this.frame(this.bounds);
  }

  // The print bed under the part: 10 mm squares, a darker line every 50 mm.
  bed(bounds) {
    const reach = Math.max(Math.abs(bounds.min.x), Math.abs(bounds.max.x), Math.abs(bounds.min.y), Math.abs(bounds.max.y));
    const size = Math.max(50, Math.ceil((reach * 2 + 20) / 50) * 50);
    const bed = new THREE.Group();
    const fine = new THREE.GridHelper(size, size / 10, 0x3a414d, 0x262b33);
    const coarse = new THREE.GridHelper(size, size / 50, 0x4d5563, 0x4d5563);
    for (const grid of [fine, coarse]) {
      grid.rotation.x = Math.PI / 2;
      grid.position.z = Math.min(0, bounds.min.z) - 0.01;
      bed.add(grid);
    }
    $('grid-note').textContent = `grid 10 mm · bed ${size} × ${size} mm`;
    return bed;
  }

  frame(bounds) {
    const centre = bounds.getCenter(new THREE.Vector3());
    const radius = Math.max(bounds.getSize(new THREE.Vector3()).length() / 2, 1);
    const distance = radius / Math.sin(THREE.MathUtils.degToRad(this.camera.fov / 2)) * 1.15;
    const direction = new THREE.Vector3(1, -1.3, 0.9).normalize();
    this.camera.position.copy(centre).addScaledVector(direction, distance);
    this.camera.near = distance / 100;
    this.camera.far = distance * 100;
    this.camera.updateProjectionMatrix();
    this.controls.target.copy(centre);
    this.controls.minDistance = radius * 0.3;
    this.controls.maxDistance = distance * 8;
    this.controls.update();
    this.render();
  }

  render() {
    this.renderer.render(this.scene, this.camera);
  }
}

// Where the browser offers no WebGL (a virtual machine, a remote desktop, an old driver) the
// stage shows the engine's picture of the part from its three views instead.
class PictureView {
  constructor(box) {
    $('scene').hidden = true;
    $('reset-view').hidden = true;
    this.image = element('img', 'picture');
    this.image.alt = '';
    box.prepend(this.image);
    this.url = null;
  }

  resize() {}

  reset() {}

  clear() {
    this.image.hidden = true;
    this.image.removeAttribute('src');
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
  }

  async fetch(id) {
    const png = await api(`/api/builds/${encodeURIComponent(id)}/picture`);
    return URL.createObjectURL(new Blob([png], { type: 'image/png' }));
  }

  show(url) {
    this.clear();
    this.url = url;
    this.image.src = url;
    this.image.hidden = false;
    $('grid-note').textContent = 'Turning the part in 3D needs WebGL, which is not available here: these are its three views.';
  }
}

function makeViewer() {
  try {
    return new PartView($('scene'));
  } catch (error) {
    return new PictureView($('canvas-box'));
  }
}

const viewer = makeViewer();

// ---- builds ----------------------------------------------------------------------------

function renderBuilds() {
  const list = $('builds');
  list.replaceChildren();
  for (const build of state.builds) {
    const item = element('li');
    item.dataset.id = build.id;
    item.classList.toggle('selected', build.id === state.selected);
    item.append(element('span', 'name', build.designation || build.part || build.id));
    const meta = element('span', 'meta');
    meta.append(element('span', '', sizeText(build)), element('span', '', whenText(build.at)));
    item.append(meta);
    item.addEventListener('click', () => { location.hash = `parts/${build.id}`; });
    list.append(item);
  }
  $('no-builds').hidden = state.builds.length > 0;
  $('build-count').textContent = state.builds.length ? `(${state.builds.length})` : '';
  $('home-builds').textContent = String(state.builds.length);
  $('home-latest').textContent = state.builds.length ? `Latest: ${state.builds[0].designation}` : 'None yet';
}

async function loadBuilds() {
  state.builds = await api('/api/builds');
  if (state.selected && !state.builds.some((build) => build.id === state.selected)) unselect();
  renderBuilds();
}

function unselect() {
  state.selected = null;
  viewer.clear();
  $('actions').hidden = true;
  $('export-form').hidden = true;
  $('part-title').textContent = '';
  $('part-size').textContent = '';
  $('grid-note').textContent = '';
  $('stage-note').hidden = false;
  $('stage-note').textContent = 'Select a part to see it in 3D.';
  $('change-part').hidden = true;
}

async function select(id) {
  state.selected = id;
  renderBuilds();
  const build = state.builds.find((each) => each.id === id);
  const title = build ? build.designation : id;
  // The old part and its title stay together until the new one is drawn.
  $('stage-note').hidden = false;
  $('stage-note').textContent = `Drawing ${title}…`;
  $('actions').hidden = !build;
  say('part-message', '');
  try {
    const drawn = await viewer.fetch(id);
    if (state.selected !== id) return;
    viewer.show(drawn);
    $('stage-note').hidden = true;
    $('canvas-box').dataset.drawn = id;
  } catch (error) {
    if (state.selected !== id) return;
    viewer.clear();
    $('grid-note').textContent = '';
    $('stage-note').textContent = `This part cannot be drawn: ${error.message}`;
  }
  $('part-title').textContent = title;
  $('part-size').textContent = build ? sizeText(build) : '';
  if (build && build.part) openForm($('change-part'), build.part, build.parameters || {});
  else $('change-part').hidden = true;
}

function selectedBuild() {
  return state.builds.find((build) => build.id === state.selected);
}

function fileNameOf(build, format) {
  const stl = (build.stl || '').split('/').pop() || `${build.id}.stl`;
  return stl.replace(/\.stl$/i, '') + '.' + format;
}

function startExport(format) {
  const build = selectedBuild();
  if (!build) return;
  if (bridge) {
    tellApp({ action: 'saveAs', build: build.id, format, name: fileNameOf(build, format) });
    return;
  }
  const folder = (build.stl || '').split('/').slice(0, -1).join('/') || (state.status && state.status.parts_folder) || '';
  $('export-format').textContent = format.toUpperCase();
  $('export-form').dataset.format = format;
  $('export-path').value = `${folder}/${fileNameOf(build, format)}`;
  $('export-form').hidden = false;
  $('export-path').focus();
}

window.cogwrightSaved = (result) => {
  if (result && result.error) say('part-message', `Not saved: ${result.error}`, true);
  else if (result && result.path) say('part-message', `Saved ${result.path}`);
};

async function exportTo(event) {
  event.preventDefault();
  const build = selectedBuild();
  if (!build) return;
  $('export-form').hidden = true;
  say('part-message', 'Saving…');
  try {
    window.cogwrightSaved(await post(`/api/builds/${build.id}/export`, { format: $('export-form').dataset.format, path: $('export-path').value }));
  } catch (error) {
    window.cogwrightSaved({ error: error.message });
  }
}

async function act(work, done) {
  try {
    say('part-message', done(await work()));
  } catch (error) {
    say('part-message', error.message, true);
  }
}

function renderSlicers() {
  const box = $('slicer-buttons');
  box.replaceChildren();
  const found = (state.status && state.status.slicers) || [];
  for (const slicer of found) {
    const button = element('button', '', `Open in ${slicer.name}`);
    button.addEventListener('click', () => act(() => post(`/api/builds/${state.selected}/slicer`, { app: slicer.app }),
      () => `Opened in ${slicer.name}`));
    box.append(button);
  }
  const list = $('slicers');
  list.replaceChildren(...(found.length ? found.map((slicer) => element('li', '', `${slicer.name} — ${slicer.app}`))
    : [element('li', 'muted', 'None found. Install PrusaSlicer, OrcaSlicer, Bambu Studio or Cura to open parts in one.')]));
}

async function deleteSelected() {
  const build = selectedBuild();
  if (!build || !window.confirm(`Delete ${build.designation}? Its files go to the Trash.`)) return;
  await act(() => api(`/api/builds/${build.id}`, { method: 'DELETE' }), () => `Deleted ${build.designation}`);
}

// ---- making a part from its form --------------------------------------------------------

// A part's description (its parameters' schema, as `describe` gives it), fetched once.
const descriptions = new Map();
async function describe(part) {
  if (!descriptions.has(part)) descriptions.set(part, api(`/api/parts/${encodeURIComponent(part)}`));
  try {
    return await descriptions.get(part);
  } catch (error) {
    descriptions.delete(part);
    throw error;
  }
}

const aspectOrder = ['form', 'size', 'mounting', 'finish'];

// What a choice shows: the size alone where every option is of one family.
function optionText(option, options) {
  const families = new Set(options.map((each) => String(each).split(':')[0]));
  return families.size === 1 ? String(option).split(':').slice(1).join(':') || String(option) : String(option).replace(':', ' ');
}

function fitNote(parameter) {
  const profile = state.status && state.status.fit;
  if (!parameter.fit || !profile || typeof profile[parameter.fit] !== 'number') return '';
  const offset = profile[parameter.fit];
  return offset ? `Your fit profile adds ${offset > 0 ? '+' : ''}${offset} mm (${parameter.fit}).`
    : `Your fit profile adds nothing to ${parameter.fit} fits.`;
}

function control(parameter, value) {
  if (Array.isArray(parameter.options)) {
    const select = element('select');
    for (const option of parameter.options) {
      const item = element('option', '', optionText(option, parameter.options));
      item.value = String(option);
      select.append(item);
    }
    select.value = String(value);
    return select;
  }
  if (parameter.type === 'toggle') {
    const select = element('select');
    for (const [state01, text] of [['0', parameter.off || 'off'], ['1', parameter.on || 'on']]) {
      const item = element('option', '', text);
      item.value = state01;
      select.append(item);
    }
    select.value = String(Number(value) ? 1 : 0);
    return select;
  }
  const input = element('input');
  input.type = 'number';
  for (const key of ['min', 'max', 'step']) if (parameter[key] !== undefined) input[key] = String(parameter[key]);
  input.value = String(value);
  input.required = true;
  if (parameter.preferred) {
    const list = element('datalist');
    list.id = `preferred-${parameter.name}`;
    for (const each of String(parameter.preferred).split(/\s+/)) list.append(Object.assign(element('option'), { value: each }));
    input.setAttribute('list', list.id);
    input.after(list);
    input.preferredList = list;
  }
  return input;
}

function field(parameter, value) {
  const row = element('label', 'field');
  row.dataset.name = parameter.name;
  const unit = parameter.unit && parameter.unit !== 'teeth' ? ` (${parameter.unit})` : '';
  row.append(element('span', 'label', `${parameter.label || parameter.name}${unit}`));
  const input = control(parameter, value);
  input.name = parameter.name;
  row.append(input);
  if (input.preferredList) row.append(input.preferredList);
  const range = parameter.min !== undefined && parameter.max !== undefined
    ? ` ${parameter.min} to ${parameter.max}${parameter.unit && parameter.unit !== 'teeth' ? ` ${parameter.unit}` : ''}.` : '';
  const zero = parameter.zero ? ` 0 ${parameter.zero}.` : '';
  const hint = `${parameter.summary || ''}.${range}${zero} ${fitNote(parameter)}`.replace(/^\.\s*/, '').trim();
  row.append(element('span', 'hint', hint));
  return row;
}

// Fills `panel`'s form with the part's parameters at `values` (their defaults where absent);
// "Make" builds it through the engine and shows the new build.
async function openForm(panel, part, values) {
  const form = panel.querySelector('form');
  const fields = panel.querySelector('.fields');
  const message = panel.querySelector('.message');
  panel.hidden = false;
  panel.dataset.part = part;
  fields.replaceChildren();
  message.textContent = '';
  message.classList.remove('error');
  let description;
  try {
    description = await describe(part);
  } catch (error) {
    message.textContent = error.message;
    message.classList.add('error');
    return;
  }
  if (panel.dataset.part !== part) return;
  panel.querySelector('.form-title').textContent = description.name;
  const parameters = [...description.parameters].sort((a, b) => aspectOrder.indexOf(a.aspect) - aspectOrder.indexOf(b.aspect));
  for (const parameter of parameters) {
    const given = values && Object.prototype.hasOwnProperty.call(values, parameter.name) ? values[parameter.name] : parameter.default;
    fields.append(field(parameter, given));
  }
  form.onsubmit = (event) => {
    event.preventDefault();
    make(panel, description);
  };
}

function formValues(panel, description) {
  const values = {};
  for (const parameter of description.parameters) {
    const input = panel.querySelector(`[name="${parameter.name}"]`);
    if (!input) continue;
    values[parameter.name] = input.type === 'number' || parameter.type === 'toggle' ? Number(input.value) : input.value;
  }
  return values;
}

// The engine's refusal in words: its message, or for a size it does not make, the nearest.
function refusalText(result) {
  if (result.refused || result.error) return result.refused || result.error;
  return [result.not_made, result.nearest && `The nearest it makes is ${result.nearest}.`,
    result.made && `It makes ${result.made}.`].filter(Boolean).join(' ');
}

async function make(panel, description) {
  const message = panel.querySelector('.message');
  const button = panel.querySelector('button[type="submit"]');
  for (const row of panel.querySelectorAll('.field')) row.classList.remove('blamed');
  message.classList.remove('error');
  message.textContent = `Making ${description.name}…`;
  button.disabled = true;
  try {
    const response = await fetch(`/api/parts/${encodeURIComponent(description.id)}/build`, {
      method: 'POST',
      headers: { 'X-Cogwright-Token': token, 'Content-Type': 'application/json' },
      body: JSON.stringify({ parameters: formValues(panel, description) }),
    });
    const result = await response.json();
    if (!response.ok) {
      for (const name of result.blames || []) {
        const row = panel.querySelector(`.field[data-name="${name}"]`);
        if (row) row.classList.add('blamed');
      }
      message.textContent = refusalText(result) || `${response.status} ${response.statusText}`;
      message.classList.add('error');
      return;
    }
    message.textContent = `Made ${result.designation}`;
    await loadBuilds();
    location.hash = `parts/${result.build}`;
  } catch (error) {
    message.textContent = error.message;
    message.classList.add('error');
  } finally {
    button.disabled = false;
  }
}

// Both form panels, beside a build and beside the catalogue, from the page's one template.
for (const panel of document.querySelectorAll('.form-panel')) {
  panel.append($('form-panel').content.cloneNode(true));
  panel.querySelector('h2').textContent = panel.dataset.heading;
}

// ---- the catalogue -----------------------------------------------------------------------

let catalogueShown = false;
async function showCatalogue() {
  if (catalogueShown) return;
  catalogueShown = true;
  const box = $('catalogue');
  try {
    const categories = await api('/api/catalogue');
    box.replaceChildren();
    for (const category of categories) {
      const group = element('div', 'category');
      group.append(element('h2', '', category.title));
      const grid = element('ul', 'part-cards');
      for (const part of category.parts) {
        const card = element('li', 'part-card');
        card.dataset.part = part.id;
        const picture = element('img');
        picture.loading = 'lazy';
        picture.alt = part.looks || part.name;
        picture.src = `/api/parts/${encodeURIComponent(part.id)}/picture?token=${encodeURIComponent(token)}`;
        card.append(picture, element('span', 'name', part.name), element('span', 'muted', part.summary));
        card.addEventListener('click', () => {
          for (const each of box.querySelectorAll('.part-card')) each.classList.toggle('selected', each === card);
          openForm($('new-part'), part.id, null);
        });
        grid.append(card);
      }
      group.append(grid);
      box.append(group);
    }
  } catch (error) {
    catalogueShown = false;
    box.replaceChildren(element('p', 'message error', `The catalogue cannot be listed: ${error.message}`));
  }
}

// ---- status, settings ------------------------------------------------------------------

async function loadStatus() {
  state.status = await api('/api/status');
  const status = state.status;
  $('version').textContent = `engine ${status.version}`;
  $('engine-version').textContent = status.version;
  $('site').textContent = status.site;
  $('parts-folder').textContent = status.parts_folder;
  $('home-catalogue').textContent = status.catalogue.error ? '–' : `${status.catalogue.parts} parts`;
  $('home-installed').textContent = status.catalogue.error
    ? status.catalogue.error
    : `${status.catalogue.packs} packs, ${status.installed.packs} installed`;
  renderSlicers();
}

function renderAppState() {
  const app = state.app;
  for (const node of document.querySelectorAll('[data-app-only]')) node.hidden = !bridge;
  if (!app) return;
  $('update-state').textContent = app.installing ? `Installing ${app.installing}…`
    : app.update ? `Cogwright ${app.update} is available.` : `Cogwright ${app.version} is up to date.`;
  $('install-update').hidden = !bridge || !app.update || Boolean(app.installing);
}

window.cogwrightApp = (appState) => {
  state.app = appState;
  renderAppState();
};
window.cogwrightShow = (view) => { location.hash = view; };
window.cogwrightRefresh = () => { refreshAll(); };

// ---- AI clients and activity -----------------------------------------------------------

function renderClients() {
  const clients = state.clients;
  $('clients-card').hidden = !Array.isArray(clients);
  if (!Array.isArray(clients)) return;
  const list = $('clients');
  list.replaceChildren();
  for (const client of clients) {
    const item = element('li');
    item.append(element('span', `dot${client.configured ? ' on' : ''}`), element('span', 'name', client.name || client.id));
    const note = client.installed === false ? 'not installed' : client.configured ? 'connected' : 'not connected';
    item.append(element('span', 'muted', note));
    const buttons = client.configured ? [['Test', 'test'], ['Disconnect', 'disconnect']] : [['Connect', 'connect']];
    for (const [label, action] of buttons) {
      const button = element('button', '', label);
      button.disabled = client.installed === false;
      button.addEventListener('click', () => clientAction(client, action));
      item.append(button);
    }
    list.append(item);
  }
}

async function clientAction(client, action) {
  say('clients-message', `${action === 'test' ? 'Testing' : 'Updating'} ${client.name || client.id}…`);
  try {
    const result = await post(`/api/clients/${client.id}/${action}`);
    const outcome = result.ok === false ? result.problem || result.note || 'it did not work' : result.note || 'it works';
    say('clients-message', `${client.name || client.id}: ${outcome}`, result.ok === false);
    if (action !== 'test') tellApp({ action: 'clientsChanged' });
    await loadClients();
  } catch (error) {
    say('clients-message', error.message, true);
  }
}

async function loadClients() {
  state.clients = await api('/api/clients');
  renderClients();
}

function eventLine(entry) {
  const item = element('li');
  const at = new Date(entry.t);
  item.append(element('span', 'muted', Number.isNaN(at.getTime()) ? '' : at.toLocaleTimeString()));
  item.append(element('span', '', entry.client || 'client'));
  const what = entry.tool || entry.method || entry.phase;
  const detail = entry.phase === 'end' && entry.designation ? ` → ${entry.designation}` : entry.error ? ` → ${entry.error}` : '';
  item.append(element('span', entry.ok === false ? 'failed' : '', `${entry.phase === 'closed' ? 'disconnected' : what}${detail}`));
  item.append(element('span', 'muted', entry.ms !== undefined ? `${entry.ms} ms` : ''));
  return item;
}

async function loadActivity() {
  const activity = await api('/api/activity');
  const sessions = $('sessions');
  sessions.replaceChildren(...activity.sessions.map((session) => {
    const item = element('li');
    item.append(element('span', 'dot on'), element('span', 'name', `${session.client || 'An AI client'} ${session.client_version || ''}`));
    item.append(element('span', 'muted', session.started ? `since ${new Date(session.started).toLocaleTimeString()}` : ''));
    return item;
  }));
  $('no-sessions').hidden = activity.sessions.length > 0;
  $('home-sessions').textContent = `${activity.sessions.length} connected`;
  const ask = activity.last_ask;
  const askText = ask ? `${ask.client || 'A client'} asked ${ask.tool}${ask.designation ? ` for ${ask.designation}` : ''}, ${whenText(ask.at)}` : 'Nothing asked yet.';
  $('last-ask').textContent = askText;
  $('home-last-ask').textContent = ask ? askText : '';
  const shown = activity.events.filter((entry) => entry.phase !== 'start').slice(-100).reverse();
  $('events').replaceChildren(...shown.map(eventLine));
}

// ---- start -----------------------------------------------------------------------------

function failed(error) {
  say('part-message', error.message, true);
}

function refreshAll() {
  return Promise.all([loadStatus(), loadBuilds(), loadActivity(), loadClients()]).catch(failed);
}

function listen() {
  const events = new EventSource(`/api/events?token=${encodeURIComponent(token)}`);
  events.addEventListener('history', () => loadBuilds().catch(failed));
  events.addEventListener('activity', () => loadActivity().catch(failed));
}

function wire() {
  for (const button of document.querySelectorAll('[data-export]')) button.addEventListener('click', () => startExport(button.dataset.export));
  $('export-form').addEventListener('submit', exportTo);
  $('export-cancel').addEventListener('click', () => { $('export-form').hidden = true; });
  $('reset-view').addEventListener('click', () => viewer.reset());
  $('reveal').addEventListener('click', () => act(() => post(`/api/builds/${state.selected}/reveal`), () => 'Shown in its folder'));
  $('delete').addEventListener('click', deleteSelected);
  $('open-folder').addEventListener('click', () => tellApp({ action: 'openFolder' }));
  $('change-folder').addEventListener('click', () => tellApp({ action: 'changeFolder' }));
  $('check-updates').addEventListener('click', () => tellApp({ action: 'checkUpdates' }));
  $('install-update').addEventListener('click', () => tellApp({ action: 'installUpdate' }));
  $('open-website').addEventListener('click', () => tellApp({ action: 'openWebsite' }));
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey)) return;
    const to = { '=': 'in', '+': 'in', '-': 'out', '0': 'reset' }[event.key];
    if (!to || !bridge) return;
    event.preventDefault();
    tellApp({ action: 'zoom', to });
  });
}

wire();
renderAppState();
tellApp({ action: 'hello' });
refreshAll().then(() => {
  show(location.hash.slice(1));
  listen();
});
