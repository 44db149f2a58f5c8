// The cloud platform's official JavaScript client (its REST "lite" document
// API and its auth API) against the loopback stand-in, driven by
// official_client_test.cpp: `node official_client.mjs <job.json>` signs in,
// runs the job's phase and prints one JSON line with what it found. Each step
// records its own failure, so one refusal does not hide the others.
//
// read:  every listed document as the client decodes it (the wire kind of
//        each field, exactly as received, and the kind of its public value),
//        and every listed collection's documents of the store;
// write: what another device of the store writes: a new product, a price
//        change, a stock increment, a deletion with its tombstone and a sale
//        in a transaction, each in the program's document layout.
import { readFileSync } from 'node:fs';
import { initializeApp } from 'firebase/app';
import { connectAuthEmulator, getAuth, signInWithEmailAndPassword } from 'firebase/auth';
import {
  Timestamp, collection, connectFirestoreEmulator, doc, getDoc, getDocs, getFirestore, increment,
  query, runTransaction, serverTimestamp, setDoc, updateDoc, where, writeBatch,
} from 'firebase/firestore/lite';

const job = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const out = { steps: {} };

// The value as it came over the wire, kept by the client beside the public one.
function wire(value) {
  const kind = Object.keys(value)[0];
  if (kind === 'mapValue') {
    const fields = {};
    for (const [k, v] of Object.entries(value.mapValue.fields ?? {})) fields[k] = wire(v);
    return { kind, fields };
  }
  if (kind === 'arrayValue') return { kind, values: (value.arrayValue.values ?? []).map(wire) };
  return { kind, text: value[kind] === null ? null : String(value[kind]) };
}

function publicKind(v) {
  if (v === null) return 'null';
  if (v instanceof Timestamp) return 'Timestamp';
  if (Array.isArray(v)) return 'array';
  return typeof v;
}

function describe(snap) {
  if (!snap.exists()) return { exists: false };
  const fields = {};
  const data = snap.data();
  for (const [name, value] of Object.entries(snap._document.data.value.mapValue.fields ?? {})) {
    fields[name] = wire(value);
    fields[name].public = publicKind(data[name]);
    if (typeof data[name] === 'number') fields[name].publicText = String(data[name]);
  }
  return { exists: true, fields };
}

async function step(name, fn) {
  try {
    out.steps[name] = { ok: true, result: (await fn()) ?? null };
  } catch (e) {
    out.steps[name] = { ok: false, error: `${e.code ?? ''} ${e.message}`.trim() };
  }
}

function safe(n) {
  if (!Number.isSafeInteger(n)) throw new Error(`${n} is no integer this client can send exactly`);
  return n;
}

const app = initializeApp({ apiKey: job.apiKey, projectId: job.projectId, appId: '1:1:web:1' });
const auth = getAuth(app);
connectAuthEmulator(auth, `http://127.0.0.1:${job.port}`, { disableWarnings: true });
const db = getFirestore(app);
connectFirestoreEmulator(db, '127.0.0.1', job.port);

await step('signIn', async () => (await signInWithEmailAndPassword(auth, job.email, job.password)).user.uid);
const uid = auth.currentUser?.uid;

if (job.phase === 'read') {
  for (const path of job.documents) await step(`get ${path}`, async () => describe(await getDoc(doc(db, path))));
  for (const name of job.collections) {
    await step(`query ${name}`, async () => {
      const snap = await getDocs(query(collection(db, name), where('createdById', '==', uid)));
      return snap.docs.map((d) => d.id);
    });
  }
}

if (job.phase === 'write') {
  const at = job.at;  // the store's local time text, as the program writes it
  const product = {
    id: safe(job.newProductId), createdById: uid, name: 'Thé vert 250 g', barcode: '6130000000017', barcode2: '',
    imageUrl: '', stock: 40, sold: 0, price: 250, purchasePrice: 180, averageCost: 180, semiWholesalePrice: 230,
    wholesalePrice: 210, retailUnit: 'boîte', wholesaleUnit: 'carton', wholesaleQuantity: 12, categoryId: null,
    quantityInCarton: 12, lowStockThreshold: 5, expiryDate: null, description: 'from another device',
    createdAt: at, updatedAt: at, syncedAt: serverTimestamp(),
  };
  await step('new product', () => setDoc(doc(db, 'Product', String(product.id)), product));
  await step('price change', () => updateDoc(doc(db, 'Product', job.repricedProduct),
    { price: 1234, updatedAt: at, syncedAt: serverTimestamp() }));
  await step('increment', () => updateDoc(doc(db, 'Product', job.restockedProduct),
    { stock: increment(7), syncedAt: serverTimestamp() }));
  await step('deletion with tombstone', async () => {
    const batch = writeBatch(db);
    batch.delete(doc(db, 'Product', job.deletedProduct));
    batch.set(doc(db, 'Deleted', `Product_${job.deletedProduct}`),
      { collection: 'Product', docId: job.deletedProduct, createdById: uid, syncedAt: serverTimestamp() });
    await batch.commit();
  });
  // A sale of the new product as the program makes one: the product's stock
  // and sold count read and written in the same transaction as the sale.
  await step('sale in a transaction', () => runTransaction(db, async (tx) => {
    const saleRef = doc(db, 'Transaction', String(safe(job.saleId)));
    const productRef = doc(db, 'Product', String(product.id));
    if ((await tx.get(saleRef)).exists()) return;
    const held = await tx.get(productRef);
    if (!held.exists()) throw new Error('the new product is not there');
    const quantity = 2;
    tx.set(doc(db, 'OrderedProduct', String(safe(job.lineId))), {
      id: job.lineId, transactionId: job.saleId, productId: product.id, quantity, stock: held.data().stock,
      name: product.name, imageUrl: '', price: product.price, purchasePrice: product.purchasePrice,
      saleUnit: 'unit', packSize: 1, createdAt: at, updatedAt: at, createdById: uid,
    });
    tx.update(productRef, {
      stock: held.data().stock - quantity, sold: held.data().sold + quantity, syncedAt: serverTimestamp(),
    });
    tx.set(saleRef, {
      id: job.saleId, paymentMethod: 'cash', customerName: null, description: null, createdById: uid,
      receivedAmount: 500, returnAmount: 0, totalAmount: 500, totalOrderedProduct: 1, createdAt: at, updatedAt: at,
      customerId: null, saleType: 'retail', receiptNumber: 'Z-0001', invoiceNumber: null, invoiceIssuedAt: null,
      kind: 'sale', sourceTransactionId: null, sourceReceiptNumber: null, syncedAt: serverTimestamp(),
    });
  }));
  // An id past 2^53 the client can only send as a double (2^60 is one exactly):
  // the program must refuse the row, not round it into another id.
  await step('id past 2^53', () => setDoc(doc(db, 'Product', '1152921504606846976'),
    { ...product, id: 2 ** 60, name: 'double id', syncedAt: serverTimestamp() }));
  // Another store's document: the project's rules refuse it.
  await step('foreign write', () => setDoc(doc(db, 'Product', '77'), { id: 77, createdById: 'another-store' }));
}

process.stdout.write(`${JSON.stringify(out)}\n`);
process.exit(0);
